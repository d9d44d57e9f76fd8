/*
 * Offers a fixed table of templates and installs the one picked. Pick returns a copy of the chosen
 * row; Install on that copy runs DownloadTemp, which streams the archive into a temporary file
 * under a byte cap, then hands the file's path to Unzip. DownloadTemp removes its file when it
 * fails, but on success the file belongs to the caller, and Install removes it after unpacking.
 * Download errors get a prefix, while errors from unpacking are passed on unchanged.
 */
#include "pkg/quickstart/quickstart.h"

#include <fmt/core.h>

#include <memory>

#include "pkg/commands/commonflags/messages.h"
#include "pkg/commands/commonflags/templates.h"
#include "platform/fs/exclusive.h"
#include "platform/fs/fs.h"
#include "platform/prompt/prompt.h"
#include "platform/settings/settings.h"
#include "platform/strconv/escape.h"
#include "platform/template/value.h"
#include "platform/term/signal_guard.h"
#include "platform/zip/extract.h"
#include "platform/zip/zip.h"

namespace quickstart {

namespace {

constexpr char kLabel[] = "Quickstart";

bool Success(int status) { return status >= 200 && status <= 299; }

// Copies the body into the file, refusing more than max bytes.
errors::Error CopyCapped(http::Body& body, io::Writer& file, uint64_t max) {
  std::string buf(64 * 1024, '\0');
  uint64_t total = 0;
  for (;;) {
    auto n = body.Read(buf.data(), buf.size());
    if (!n.ok()) {
      if (io::IsEof(n.error())) return {};
      return n.error();
    }
    // total never exceeds max, so the subtraction cannot wrap. With max 100 and total 60, a read
    // of 40 bytes passes and one of 41 is refused before it is written.
    if (*n > max - total) return errors::Errorf("the archive is larger than {} bytes", max);
    total += *n;
    if (auto err = file.Write(std::string_view(buf.data(), *n))) return err;
  }
}

}  // namespace

std::string ArchiveURL(std::string_view name) {
  return fmt::format("{}/{}/archive/master.zip", buildsettings::Lookup("QUICKSTART_ROOT"), name);
}

void Quickstart::Prepare() {
  if (TarURL.empty()) TarURL = ArchiveURL(Name);
}

const std::vector<Quickstart>& Wellknown() {
  // The addresses are worked out once, on the first call, so a later change of the archive base
  // does not reach these rows.
  static const std::vector<Quickstart> table = [] {
    std::vector<Quickstart> t = {
        {"node-express-api-quickstart", "Node.js Express API", ""},
        {"go-api-quickstart", "Go API", ""},
    };
    for (auto& q : t) q.Prepare();
    return t;
  }();
  return table;
}

errors::Result<Quickstart> Pick(iostreams::IOStreams& io) {
  const auto& all = Wellknown();
  prompt::Select select{.label = kLabel};
  for (const auto& q : all) {
    // The select's templates refer to fields by name, so each row becomes a record whose keys
    // match names such as ".Description".
    texttemplate::Record r;
    r.Set("Name", q.Name).Set("Description", q.Description).Set("TarURL", q.TarURL);
    select.items.emplace_back(std::move(r));
  }
  select.templates.active = "{{.Description | blue}}";
  select.templates.inactive = "{{.Description}}";
  select.templates.selected = commonflags::SelectedWithPropertyNameTemplate(kLabel, ".Description");
  auto chosen = select.Run(io);
  if (!chosen.ok()) return chosen.error();
  // The rows were added in table order, so the chosen index is also the index into the table.
  return all.at(static_cast<size_t>(*chosen));
}

errors::Result<std::string> Quickstart::DownloadTemp(const context::Context& ctx,
                                                     const InstallOptions& options) const {
  const std::string dir = options.temp_dir.empty() ? fs::TempDir() : options.temp_dir;
  auto file = fs::CreateTemp(dir, Name + "-*.tar.gz");
  if (!file.ok()) return errors::Wrap(file.error(), "failed to create temp dir");
  const std::string path = (*file)->path();
  // Shared exit for failures while the file is open: it closes and removes the file, then adds the
  // prefix. It must not be used once the file has been closed.
  auto fail = [&](errors::Error err) -> errors::Error {
    (void)(*file)->Close();
    (void)fs::Remove(path);
    return errors::Wrap(std::move(err), "failed to download quickstart");
  };
  // An interrupt ends the process mid-download: the part is removed first.
  if (auto err = term::SignalGuard::Prepare()) return fail(err);
  // The guard holds its own copy of the path and lasts until this function returns, which covers
  // the request and the whole copy.
  term::SignalGuard remove_on_interrupt([path] { (void)fs::Remove(path); });

  const http::Client& client = options.client ? *options.client : http::DefaultClient();
  http::Request req;
  req.url = TarURL;
  auto resp = client.Do(ctx, req);
  if (!resp.ok()) return fail(resp.error());
  // An error page is no archive: the status says more than the unpacker
  // would.
  if (!Success(resp->status_code)) {
    (void)resp->body->Close();
    return fail(errors::New(resp->status));
  }
  errors::Error err = CopyCapped(*resp->body, **file, options.max_download);
  (void)resp->body->Close();
  if (err) return fail(std::move(err));
  // A failed close can mean that data never reached the file, so it counts as a failed download.
  // The removal is written out here because fail would close the file again.
  if (auto closed = (*file)->Close()) {
    (void)fs::Remove(path);
    return errors::Wrap(std::move(closed), "failed to download quickstart");
  }
  return path;
}

errors::Error Quickstart::Install(const context::Context& ctx, iostreams::IOStreams& io,
                                  const std::string& dest, const InstallOptions& options) const {
  auto archive = DownloadTemp(ctx, options);
  if (!archive.ok()) return archive.error();
  // With Name "go-api-quickstart", the entry "go-api-quickstart-master/go.mod" lands at dest +
  // "/go.mod".
  errors::Error err = Unzip(io, *archive, dest, Name + "-master", options.max_unpacked);
  (void)fs::Remove(*archive);
  return err;
}

errors::Error Unzip(iostreams::IOStreams& io, const std::string& archive, const std::string& target,
                    const std::string& root_dir, uint64_t max_unpacked) {
  auto source = zip::OpenFile(archive);
  if (!source.ok()) return source.error();
  auto reader = zip::Reader::Open(std::move(*source));
  if (!reader.ok()) return reader.error();
  // The target is made only after the archive has opened, so a download that is not a zip leaves
  // no new folder behind.
  if (auto err = fs::MkdirAll(target, 0755)) return err;
  return zip::ExtractAll(
      *reader, target,
      {.root = root_dir, .max_total = max_unpacked, .on_file = [&io](const std::string& path) {
         // The path contains names taken from the archive, so it is escaped before it is printed.
         commonflags::InformationQuote(io, "extracting {}", strconv::EscapeLine(path));
       }});
}

}  // namespace quickstart
