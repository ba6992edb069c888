// find_symbol and find_references over a generated repository of 5,000 source files (TypeScript,
// Go and Python in 50 folders), at a ref and in the working tree, each call on a fresh executor so
// nothing comes from a cache:
//  - find_symbol over the whole repository walks every folder and parses the first 250 files;
//  - find_symbol in one folder parses its 100 files;
//  - find_references of a name used in every file streams 5,000 hits and classifies the best 100;
//  - find_references of a name used in one file.
//
// The repository is made once per run with git fast-import in a temporary folder and checked out.

#include "CoreReviewTools/FindReferencesTool.h"
#include "CoreReviewTools/FindSymbolTool.h"
#include "GitKitLibgit2/GitServiceLibgit2.h"
#include "GitKitLibgit2/RepoSearchLibgit2.h"
#include "PlatformBookmarks/FileContentReaderLive.h"
#include "PlatformFoundation/LocalizedStandardOrder.h"
#include "TestSupport/GitRepoBuilder.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace quorvex {
namespace {

// Folders are filled by file % kFolders, which gives 5000 / 50 = 100 files in each. Languages go
// by file % 3: 1,667 TypeScript, 1,667 Go and 1,666 Python files.
constexpr int kFiles = 5000;
constexpr int kFolders = 50;

// The number goes into the class and factory names, so no two files declare the same ones, while
// the method names render and update repeat in each TypeScript file. handleRequest stands on two
// lines, the import and the call.
std::string typescriptFile(int file) {
  const std::string n = std::to_string(file);
  return "import { handleRequest } from '../shared';\n\n"
         "export class Widget" + n + " {\n"
         "  private count = 0;\n\n"
         "  render(): string {\n"
         "    return handleRequest('widget" + n + "');\n"
         "  }\n\n"
         "  update(delta: number) {\n"
         "    this.count += delta;\n"
         "  }\n"
         "}\n\n"
         "export function makeWidget" + n + "(): Widget" + n + " {\n"
         "  return new Widget" + n + "();\n"
         "}\n" +
         (file == 4321 ? "export function rareHelper() { return 1; }\n" : "");
}

// Uses handleRequest on one line, inside Add, with no import line for it as the other two
// languages have.
std::string goFile(int file) {
  const std::string n = std::to_string(file);
  return "package widgets\n\n"
         "type Store" + n + " struct {\n\titems []string\n}\n\n"
         "func (s *Store" + n + ") Add(item string) {\n\ts.items = append(s.items, handleRequest(item))\n}\n\n"
         "func NewStore" + n + "() *Store" + n + " {\n\treturn &Store" + n + "{}\n}\n";
}

std::string pythonFile(int file) {
  const std::string n = std::to_string(file);
  return "from shared import handleRequest\n\n\n"
         "class Service" + n + ":\n"
         "    def __init__(self):\n        self.calls = 0\n\n"
         "    def serve(self, request):\n        self.calls += 1\n        return handleRequest(request)\n\n\n"
         "def build_service_" + n + "():\n    return Service" + n + "()\n";
}

// Writes one root commit in git fast-import's text format. Names and times are fixed, so the same
// file contents give the same commit on each run.
std::string fastImportStream() {
  std::string stream;
  stream += "commit refs/heads/main\n";
  stream += "author Bench <bench@quorvex.invalid> 1700000000 +0000\n";
  stream += "committer Bench <bench@quorvex.invalid> 1700000000 +0000\n";
  // The number is the exact byte length of the commit message that follows: "files" is 5 bytes.
  stream += "data 5\nfiles\n";
  for (int file = 0; file < kFiles; ++file) {
    std::string path = "src/package" + std::to_string(file % kFolders) + "/";
    std::string content;
    // File 7, for example, has 7 % 50 = 7 and 7 % 3 = 1, so it becomes src/package7/store7.go. As
    // 3 does not divide 50, each folder gets a mix of the three languages.
    switch (file % 3) {
      case 0: path += "widget" + std::to_string(file) + ".ts"; content = typescriptFile(file); break;
      case 1: path += "store" + std::to_string(file) + ".go"; content = goFile(file); break;
      default: path += "service" + std::to_string(file) + ".py"; content = pythonFile(file); break;
    }
    // Mode 100644 is a regular, non-executable file, and "inline" says its content comes next in
    // the stream instead of from an earlier blob.
    stream += "M 100644 inline " + path + "\n";
    // fast-import reads exactly this many bytes as raw content, so the length must be size() in
    // bytes. The newline after the content ends the block and is not part of the file.
    stream += "data " + std::to_string(content.size()) + "\n" + content + "\n";
  }
  return stream;
}

// Members are built before the constructor's body runs, so the repository folder exists by the
// time the import starts. They are destroyed in reverse order, which leaves repo until after the
// services that read from it.
struct Fixture {
  Fixture() {
    // A fixed locale keeps the sort order from depending on the machine the benchmark runs on.
    LocalizedStandardOrder::useLocale("en_US");
    repo.fastImport(fastImportStream());
    // fast-import writes objects and the branch but neither the index nor the checked-out files.
    // The working-tree benchmarks would find no sources without this reset.
    repo.git({"reset", "--hard", "main"});
    handle = RepoHandle{repo.path()};
  }
  GitRepoBuilder repo;
  RepoHandle handle;
  GitServiceLibgit2 git;
  RepoSearchLibgit2 search{"/usr/bin/git"};
  FileContentReaderLive files;
};

// Built on the first call and then shared, because the library may run a benchmark function
// several times while it settles the iteration count. Each run would otherwise import the 5,000
// files again.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

ToolCall call(std::string name, std::string arguments) { return ToolCall{"bench", std::move(name), std::move(arguments)}; }

void runFindSymbol(benchmark::State& state, const std::string& ref, const std::string& arguments) {
  // Fetched before the loop, so building the repository is not timed even for the benchmark that
  // runs first.
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    // Made inside the loop, so its construction is part of the measured time. The Git, search and
    // file services come from the fixture and are shared by all iterations.
    FindSymbolExecutor tool(f.repo.path(), ref, f.git, f.search, f.handle, f.files);
    const std::string answer = tool.execute(call("find_symbol", arguments));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  // A plain counter, divided by neither iterations nor time: it shows the length of the last
  // answer. A change in it tells that a shift in speed comes with a different result.
  state.counters["answerBytes"] = static_cast<double>(bytes);
}

// Same scheme as runFindSymbol, with the executor for references.
void runFindReferences(benchmark::State& state, const std::string& ref, const std::string& arguments) {
  Fixture& f = fixture();
  std::size_t bytes = 0;
  for (auto _ : state) {
    FindReferencesExecutor tool(f.repo.path(), ref, f.git, f.search, f.handle, f.files);
    const std::string answer = tool.execute(call("find_references", arguments));
    bytes = answer.size();
    benchmark::DoNotOptimize(answer);
  }
  state.counters["answerBytes"] = static_cast<double>(bytes);
}

void BM_FindSymbolWholeRepositoryAtRef(benchmark::State& state) {
  // render is a method of the TypeScript classes alone, so the Go and Python files hold no
  // definition of it.
  runFindSymbol(state, "main", R"({"name":"render"})");
}
void BM_FindSymbolWholeRepositoryWorkingTree(benchmark::State& state) {
  runFindSymbol(state, "working tree", R"({"name":"render"})");
}
void BM_FindSymbolOneFolderAtRef(benchmark::State& state) {
  // Folder 3 holds files 3, 53, 103 and so on up to 4953, which are TypeScript, Python and Go in
  // turn.
  runFindSymbol(state, "main", R"({"name":"Widget","path":"src/package3"})");
}
void BM_FindReferencesCommonNameAtRef(benchmark::State& state) {
  runFindReferences(state, "main", R"({"name":"handleRequest"})");
}
void BM_FindReferencesCommonNameWorkingTree(benchmark::State& state) {
  runFindReferences(state, "working tree", R"({"name":"handleRequest"})");
}
void BM_FindReferencesRareNameAtRef(benchmark::State& state) {
  runFindReferences(state, "main", R"({"name":"rareHelper"})");
}

// Real time is needed because the default CPU time covers the main thread alone. Work done in a
// git child process would be missing from it.
BENCHMARK(BM_FindSymbolWholeRepositoryAtRef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSymbolWholeRepositoryWorkingTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindSymbolOneFolderAtRef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindReferencesCommonNameAtRef)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindReferencesCommonNameWorkingTree)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_FindReferencesRareNameAtRef)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace quorvex
