// Answers ignore cases with the container tool chain's pattern matcher:
// reads a JSON list of {"patterns": [...], "path": "..."} on standard
// input and writes a JSON list of {"excluded": bool, "error": "..."}.
package main

import (
	"encoding/json"
	"os"

	"github.com/docker/docker/pkg/fileutils"
)

type query struct {
	Patterns []string `json:"patterns"`
	Path     string   `json:"path"`
}

type answer struct {
	Excluded bool   `json:"excluded"`
	Error    string `json:"error"`
}

func main() {
	var queries []query
	if err := json.NewDecoder(os.Stdin).Decode(&queries); err != nil {
		panic(err)
	}
	answers := make([]answer, 0, len(queries))
	for _, q := range queries {
		m, err := fileutils.NewPatternMatcher(q.Patterns)
		if err != nil {
			answers = append(answers, answer{Error: err.Error()})
			continue
		}
		ok, err := m.Matches(q.Path)
		a := answer{Excluded: ok}
		if err != nil {
			a.Error = err.Error()
		}
		answers = append(answers, a)
	}
	if err := json.NewEncoder(os.Stdout).Encode(answers); err != nil {
		panic(err)
	}
}
