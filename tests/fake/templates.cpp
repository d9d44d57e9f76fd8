/*
 * Holds the starter projects as text and turns each into a zip archive that a fake server hands
 * out. Serving walks the table of files, builds one archive per starter and registers a GET route
 * for it. The table's keys thus decide the folder inside the archive as well as the URL, and a new
 * starter needs only a new entry there.
 */
#include "tests/fake/templates.h"

#include <set>

#include "platform/zip/zip_test_support.h"

namespace fake {

const std::map<std::string, std::map<std::string, std::string>>& QuickstartFiles() {
  // Built on the first call and kept for the life of the program, so the returned reference stays
  // valid.
  static const std::map<std::string, std::map<std::string, std::string>> files = {
      {"node-express-api-quickstart",
       {
           {"README.md", "# Node.js Express API\n\nA starter API: `npm install && npm start`.\n"},
           {"package.json", R"({
  "name": "node-express-api-quickstart",
  "version": "1.0.0",
  "main": "src/index.js",
  "scripts": { "start": "node src/index.js" },
  "dependencies": { "express": "^4.18.2" }
}
)"},
           {"src/index.js", R"(const express = require("express");

const app = express();
const port = process.env.PORT || 8080;

app.get("/", (req, res) => res.json({ hello: "world" }));

app.listen(port, () => console.log(`listening on ${port}`));
)"},
       }},
      {"go-api-quickstart",
       {
           {"README.md", "# Go API\n\nA starter API: `go run ./cmd/api`.\n"},
           {"go.mod", "module example.com/go-api-quickstart\n\ngo 1.19\n"},
           {"cmd/api/main.go", R"(package main

import (
	"encoding/json"
	"net/http"
	"os"
)

func main() {
	port := os.Getenv("PORT")
	if port == "" {
		port = "8080"
	}
	http.HandleFunc("/", func(w http.ResponseWriter, r *http.Request) {
		json.NewEncoder(w).Encode(map[string]string{"hello": "world"})
	})
	http.ListenAndServe(":"+port, nil)
}
)"},
       }},
  };
  return files;
}

std::string QuickstartArchive(const std::string& name) {
  const auto& all = QuickstartFiles();
  auto it = all.find(name);
  if (it == all.end()) return "";
  const std::string root = name + "-master/";
  // Every folder before the files in it, as the site writes them.
  std::vector<ziptest::Entry> entries = {ziptest::Entry::Folder(root)};
  // Folders already written, since several files can share one.
  std::set<std::string> folders;
  for (const auto& [path, content] : it->second) {
    // Each slash ends one parent folder: cmd/api/main.go gives cmd/ and then cmd/api/, while
    // README.md gives none. Going left to right puts the outer folder first.
    for (size_t slash = path.find('/'); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      const std::string folder = path.substr(0, slash + 1);
      if (folders.insert(folder).second) entries.push_back(ziptest::Entry::Folder(root + folder));
    }
    entries.push_back(ziptest::Entry::File(root + path, content));
  }
  return ziptest::Build(entries);
}

std::string ServeQuickstarts(Server& server, const std::string& prefix) {
  for (const auto& [name, files] : QuickstartFiles()) {
    (void)files;
    // The archive is built here, once, and held by the handler, so every request gets the same
    // bytes without zipping again.
    server.Handle("GET", prefix + "/" + name + "/archive/master.zip",
                  [archive = QuickstartArchive(name)](const RecordedRequest&) {
                    return Reply::Text(200, archive, "application/zip");
                  });
  }
  return server.URL() + prefix;
}

}  // namespace fake
