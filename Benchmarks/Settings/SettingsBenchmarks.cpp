// A settings file the size of a configured installation (providers, cached model lists, agents),
// changed one character at a time as typing into a settings field does.
#include "PlatformFoundation/SettingsStore.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

namespace quorvex {
namespace {

std::filesystem::path scratchFile() {
  const auto folder = std::filesystem::temp_directory_path() / ("quorvex-settings-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  return folder / "settings.json";
}

void fill(SettingsStore& store) {
  for (int i = 0; i < 200; ++i) store.setString("providers.cache." + std::to_string(i), std::string(2000, 'm'));
  if (!store.flush()) std::abort();
}

// The caller's cost of one keystroke: the value changes, the file is written elsewhere.
void BM_SettingsSetPerKeystroke(benchmark::State& state) {
  const auto file = scratchFile();
  auto store = makeSettingsStoreFile(file);
  fill(*store);
  std::string text;
  for (auto _ : state) {
    text += 'k';
    if (text.size() > 64) text.clear();
    store->setString("providers.field", text);
  }
  if (!store->flush()) std::abort();
  std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_SettingsSetPerKeystroke);

// A keystroke followed by the wait until it is on disk: what every keystroke cost before.
void BM_SettingsSetAndFlush(benchmark::State& state) {
  const auto file = scratchFile();
  auto store = makeSettingsStoreFile(file);
  fill(*store);
  std::string text;
  for (auto _ : state) {
    text += 'k';
    if (text.size() > 64) text.clear();
    store->setString("providers.field", text);
    benchmark::DoNotOptimize(store->flush());
  }
  std::filesystem::remove_all(file.parent_path());
}
BENCHMARK(BM_SettingsSetAndFlush)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace quorvex
