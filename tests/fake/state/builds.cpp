// The storage behind the deployments' upload and build-log addresses, and
// the build worker: an uploaded bundle is unpacked, what it holds decides
// the build (a Node.js app by its package.json, a Go app by its go.mod, or
// a Dockerfile), and the build's lines go to the stored build log (and the
// environment's log stream) as the deployment moves through its statuses.
#include <zlib.h>

#include <algorithm>
#include <random>

#include "platform/digest/digest.h"
#include "tests/fake/state/store.h"

namespace fake::state {

namespace {

// The limit of 1 GiB covers all members of a stream together, because the output is not reset
// between them.
constexpr size_t kMaxUnpacked = size_t{1} << 30;

// The storage's refusals are pages of its own, not the API's records.
Reply StorageError(int status, std::string_view code, std::string_view message) {
  return Reply::Text(status,
                     "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Error><Code>" +
                         std::string(code) + "</Code><Message>" + std::string(message) +
                         "</Message></Error>\n",
                     "application/xml");
}

// Base64 of the 16 raw digest bytes, not of their hex form, which is how a Content-MD5 header
// carries it.
std::string Md5Base64(std::string_view data) {
  digest::Md5 md5;
  md5.Update(data);
  auto sum = md5.Sum();
  return digest::Base64(std::string_view(reinterpret_cast<const char*>(sum.data()), sum.size()));
}

// Every member of a gzip stream, inflated; false for anything else.
bool Gunzip(std::string_view gz, std::string& out) {
  z_stream z{};
  // Adding 16 to the window bits makes zlib accept the gzip format only; a zlib or raw deflate
  // stream fails.
  if (inflateInit2(&z, 16 + MAX_WBITS) != Z_OK) return false;
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  z.avail_in = static_cast<uInt>(gz.size());
  char buf[1 << 16];
  int rc = Z_OK;
  // The size is tested between chunks, so the output can pass the limit by at most one 64 KiB
  // buffer before the loop ends and the result is refused.
  while (rc == Z_OK && out.size() <= kMaxUnpacked) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
    // Gzip files may be joined end to end. Input left after one member starts the next, and bytes
    // that are no gzip header make the following inflate fail.
    if (rc == Z_STREAM_END && z.avail_in > 0) rc = inflateReset(&z);
  }
  inflateEnd(&z);
  // A stream cut short never reaches Z_STREAM_END: inflate runs out of input, reports an error and
  // the result is false.
  return rc == Z_STREAM_END && out.size() <= kMaxUnpacked;
}

// Reads a number field of a tar header: "0000644" followed by a NUL gives 420. Any other character
// than an octal digit, space or NUL gives -1.
int64_t Octal(std::string_view field) {
  int64_t v = 0;
  for (char c : field) {
    // Padding before the first non-zero digit is skipped, padding after it ends the number; a
    // blank field is therefore 0.
    if (c == '\0' || c == ' ') {
      if (v != 0) break;
      continue;
    }
    if (c < '0' || c > '7') return -1;
    v = v * 8 + (c - '0');
  }
  return v;
}

// A field that fills its whole width has no NUL, and then all of it is taken.
std::string Field(std::string_view block, size_t at, size_t len) {
  std::string_view f = block.substr(at, len);
  return std::string(f.substr(0, f.find('\0')));
}

// The "path" record of a pax extended header, if any.
std::optional<std::string> PaxPath(std::string_view records) {
  while (!records.empty()) {
    size_t space = records.find(' ');
    if (space == std::string_view::npos) return std::nullopt;
    int64_t len = 0;
    for (char c : records.substr(0, space)) {
      if (c < '0' || c > '9') return std::nullopt;
      len = len * 10 + (c - '0');
    }
    if (len <= static_cast<int64_t>(space) || static_cast<size_t>(len) > records.size()) {
      return std::nullopt;
    }
    // A record's length counts its own digits, the space and the closing newline. For "19
    // path=src/main.c" and its newline, the space is at 2 and 19 - 2 - 2 leaves the 15 characters
    // of "path=src/main.c".
    std::string_view rec = records.substr(space + 1, static_cast<size_t>(len) - space - 2);
    if (rec.starts_with("path=")) return std::string(rec.substr(5));
    records.remove_prefix(static_cast<size_t>(len));
  }
  return std::nullopt;
}

struct Source {
  std::vector<std::string> names;  // as archived: a directory's ends in '/'
  int64_t bytes = 0;               // of the regular files
};

// The entries of a tar archive; false for a malformed one.
bool Untar(std::string_view tar, Source& out) {
  // A pax header names the entry that follows it, so the path has to survive until the next round
  // of the loop.
  std::optional<std::string> next_name;
  size_t at = 0;
  while (at + 512 <= tar.size()) {
    std::string_view block = tar.substr(at, 512);
    // The first block of zeros ends the archive; what comes after it is not read.
    if (block.find_first_not_of('\0') == std::string_view::npos) return true;
    unsigned sum = 0;
    for (size_t i = 0; i < 512; ++i) {
      // The checksum field itself counts as eight spaces, since the sum is taken before the field
      // is filled in.
      sum += (i >= 148 && i < 156) ? ' ' : static_cast<unsigned char>(block[i]);
    }
    if (Octal(block.substr(148, 8)) != static_cast<int64_t>(sum)) return false;
    int64_t size = Octal(block.substr(124, 12));
    if (size < 0) return false;
    const char type = block[156];
    at += 512;
    // Contents fill whole blocks: 700 bytes take (700 + 511) / 512 = 2 blocks, so the next header
    // is 1024 bytes further on.
    const size_t padded = (static_cast<size_t>(size) + 511) / 512 * 512;
    if (at + padded > tar.size()) return false;
    std::string_view content = tar.substr(at, static_cast<size_t>(size));
    at += padded;
    if (type == 'x') {
      next_name = PaxPath(content);
      continue;
    }
    // Global pax records apply to the archive as a whole and are no entry, so they are passed over
    // without disturbing a waiting name.
    if (type == 'g') continue;
    std::string name = Field(block, 0, 100);
    // Only ustar headers have the prefix field, which holds the front part of a path too long for
    // the 100 bytes of the name.
    if (block.substr(257, 5) == "ustar") {
      std::string prefix = Field(block, 345, 155);
      if (!prefix.empty()) name = prefix + "/" + name;
    }
    // The pax path wins over the header's name and is used up here, so that it cannot stick to a
    // later entry.
    if (next_name) name = *std::exchange(next_name, std::nullopt);
    out.names.push_back(name);
    if (type == '0' || type == '\0') out.bytes += size;
  }
  return false;  // no end-of-archive blocks
}

// The match is exact, so only files at the archive's root count: "app/package.json" or
// "./package.json" is not "package.json".
bool Holds(const Source& s, std::string_view name) {
  return std::find(s.names.begin(), s.names.end(), name) != s.names.end();
}

// The lines of each build status and, for a build that fails, why.
struct Plan {
  // Indexed like kBuildStatuses: the lines at an index are written when the deployment reaches
  // that status.
  std::vector<std::string> stages[std::size(kBuildStatuses)];
  std::optional<std::string> failure;
};

// Decides the whole build at once, before any status changes. A failing plan has lines for the
// first status only.
Plan MakePlan(const Stack& st, const Deployment& d) {
  Plan p;
  const std::string version = "v" + std::to_string(d.version);
  auto& building = p.stages[0];
  if (!d.source) {
    // Marked uploaded without a stored bundle: built from what the platform has.
    building.push_back("building " + version + " from the stored source");
  } else {
    std::string tar;
    Source src;
    if (!Gunzip(*d.source, tar) || !Untar(tar, src)) {
      p.failure = "the source is not a gzip-compressed tar archive";
    } else {
      building.push_back("unpacked the source: " + std::to_string(src.names.size()) + " entries, " +
                         std::to_string(src.bytes) + " bytes");
      const bool dockerfile = Holds(src, "Dockerfile") || Holds(src, "dockerfile");
      const bool node = Holds(src, "package.json");
      const bool go = Holds(src, "go.mod");
      // A Dockerfile formula (type 0) wants its Dockerfile; buildpacks
      // take an app they know before a Dockerfile.
      const json::Value* type = st.formula.is_object() ? json::Field(st.formula, "type") : nullptr;
      const bool buildpacks =
          type != nullptr && type->type() == json::Value::Type::kNumber && type->text() == "1";
      // With buildpacks, a source holding both package.json and a Dockerfile is built as Node.js;
      // without them the Dockerfile is used. A source with package.json and go.mod counts as
      // Node.js, because that is tested first.
      if (dockerfile && (!buildpacks || (!node && !go))) {
        building.push_back("building the image from the Dockerfile");
      } else if (node && buildpacks) {
        building.push_back("detected a Node.js app (package.json)");
        building.push_back("installing dependencies with npm");
      } else if (go && buildpacks) {
        building.push_back("detected a Go app (go.mod)");
        building.push_back("downloading modules with go mod download");
        building.push_back("compiling with go build ./...");
      } else if (!buildpacks) {
        // Without buildpacks a package.json or go.mod does not help: only a Dockerfile can be
        // built.
        p.failure = "no Dockerfile in the source";
      } else {
        p.failure = "no package.json, go.mod or Dockerfile in the source";
      }
    }
  }
  if (p.failure) {
    building.push_back("error: " + *p.failure);
    return p;
  }
  p.stages[1].push_back("built image " + st.name + ":" + version);
  p.stages[1].push_back("releasing " + version);
  p.stages[2].push_back(version + " is running");
  return p;
}

// Each digit takes the low 4 bits of a random number, so the key has 128 bits in 32 hex digits
// that need no escaping in a query.
std::string RandomKey() {
  static const char digits[] = "0123456789abcdef";
  std::random_device rd;
  std::string key;
  for (int i = 0; i < 32; ++i) key += digits[rd() & 15];
  return key;
}

// /storage/deployments/<id>/<what>
std::pair<std::string, std::string> StoragePath(std::string_view path) {
  constexpr std::string_view kRoot = "/storage/deployments/";
  if (!path.starts_with(kRoot)) return {};
  path.remove_prefix(kRoot.size());
  size_t slash = path.find('/');
  if (slash == std::string_view::npos) return {};
  // Only the first slash after the ID splits, so a longer path keeps its tail in the second part
  // and matches neither known object.
  return {std::string(path.substr(0, slash)), std::string(path.substr(slash + 1))};
}

}  // namespace

std::string Store::UploadURL(const std::string& base, Deployment& d) {
  // The key is made once and then shared by the upload and build-log addresses, so addresses given
  // out earlier go on working.
  if (d.storage_key.empty()) d.storage_key = RandomKey();
  return base + "/storage/deployments/" + d.id + "/source?signature=" + d.storage_key;
}

std::string Store::BuildLogURL(const std::string& base, Deployment& d, bool download) {
  if (d.storage_key.empty()) d.storage_key = RandomKey();
  return base + "/storage/deployments/" + d.id + "/build-log?signature=" + d.storage_key +
         (download ? "&download=true" : "");
}

void Store::BuildLine(const Stack& st, Deployment& d, std::string line) {
  // The line goes to the environment's log first, because the next statement moves it away.
  AppendBuildLog(st, d, line);
  d.build_log.push_back(std::move(line));
}

// Writes the first status's lines at once and stores the others on the deployment. A failure is
// recorded too, but takes effect only when the deployment is next advanced.
void Store::StartBuild(Stack& st, Deployment& d) {
  Plan plan = MakePlan(st, d);
  d.failure = plan.failure;
  d.stage_lines.assign(std::begin(plan.stages), std::end(plan.stages));
  for (auto& line : d.stage_lines[0]) BuildLine(st, d, std::move(line));
}

void Store::AdvanceDeployment(Stack& st, Deployment& d) {
  // Nothing moves before the upload is announced, and complete_at marks the end of good and failed
  // builds alike.
  if (!d.uploaded || d.complete_at) return;
  if (d.failure) {
    // Fails where it stands, after the same delay as any other step.
    if (Now() - d.since < options.status_delay) return;
    d.since = Now();
    d.complete_at = d.since;
    BuildLine(st, d, "build failed");
    return;
  }
  const size_t last = std::size(kBuildStatuses) - 1;
  // The stage and its start time are passed on to be changed; as long as no step is due, no line
  // is written.
  if (!Step(d.stage, last, d.since)) return;
  if (d.stage < d.stage_lines.size()) {
    for (auto& line : d.stage_lines[d.stage]) BuildLine(st, d, std::move(line));
  }
  if (d.stage == last) {
    // Completion takes the time of the last step rather than a new reading of the clock.
    d.complete_at = d.since;
    // The services run the new release.
    for (const auto& v : st.services) ServiceStarted(st, v);
  }
}

// Checks run from the address to the body: object, credentials, signature, then what the method
// needs. The first that fails answers, and the deployment changes only after the last one passes.
Reply Store::Storage(const RecordedRequest& req) {
  auto [id, what] = StoragePath(req.path);
  Stack* st = nullptr;
  Deployment* d = nullptr;
  for (auto& s : stacks) {
    for (auto& dep : s.deployments) {
      // An empty ID, which StoragePath gives for a path of another shape, matches no deployment.
      if (!id.empty() && dep.id == id) st = &s, d = &dep;
    }
  }
  const bool upload = what == "source" && req.method == "PUT";
  const bool fetch = what == "build-log" && req.method == "GET";
  if (!d || (!upload && !fetch)) return StorageError(404, "NoSuchKey", "no such object");
  // Signed addresses: the signature is the only credential taken.
  if (!req.headers.Get("Authorization").empty()) {
    return StorageError(400, "InvalidArgument",
                        "only one auth mechanism allowed; the address is signed");
  }
  urls::Values query = urls::ParseQuery(req.query);
  auto sig = query.find("signature");
  // A deployment that was never given an address has an empty key, and is refused before an empty
  // signature could equal it.
  if (d->storage_key.empty() || sig == query.end() || sig->second.empty() ||
      sig->second.front() != d->storage_key) {
    return StorageError(403, "SignatureDoesNotMatch", "the signature does not match");
  }
  if (fetch) {
    // The log is served only when the build has ended, successful or not, so a reader gets all its
    // lines.
    if (!d->complete_at) return StorageError(404, "NoSuchKey", "the build log is not stored yet");
    std::string text;
    for (const auto& line : d->build_log) text += line + "\n";
    return Reply::Text(200, text);
  }
  if (req.headers.Get("Content-Type") != "application/x-gzip") {
    return StorageError(400, "InvalidArgument", "the content type must be application/x-gzip");
  }
  const std::string sent_md5 = req.headers.Get("Content-MD5");
  // This compares the body with its own header; the next check compares that header with the
  // digest given when the deployment was created.
  if (sent_md5.empty() || sent_md5 != Md5Base64(req.body)) {
    return StorageError(400, "BadDigest", "the Content-MD5 does not match the body");
  }
  if (sent_md5 != d->md5) {
    return StorageError(403, "BadDigest", "the body is not the source the deployment names");
  }
  // Until the deployment is marked uploaded, a repeated PUT simply replaces the bundle; storing it
  // does not start the build.
  if (d->uploaded) return StorageError(409, "Conflict", "the source is already built");
  d->source = req.body;
  (void)st;
  return Reply::Text(200, "");
}

}  // namespace fake::state
