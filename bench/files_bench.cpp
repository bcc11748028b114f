// Parsing the platform's text files as they grow: a property bag and a
// registry with N entries in one section, and a registration into a
// registry that already holds N entries. The time per entry should stay flat
// as N grows (the complexity fit prints it).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "platform/soft/property_bag_file.h"
#include "platform/soft/registry_file.h"

namespace {

std::string Bag(int n) {
  std::string text = "[ListView]\n";
  for (int i = 0; i < n; ++i) text += "Name" + std::to_string(i) + " = " + std::to_string(i % 1000) + "%\n";
  return text;
}

std::string Registry(int n) {
  std::string text = "[Key]\n";
  for (int i = 0; i < n; ++i) text += "Name" + std::to_string(i) + " = \"value " + std::to_string(i) + "\"\n";
  return text;
}

void BM_ParseBag(benchmark::State& state) {
  const std::string text = Bag(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bx::soft::PropertyBagFile::Parse(text, "bench.bag"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseBag)->RangeMultiplier(4)->Range(1250, 20000)->Complexity()->Unit(benchmark::kMillisecond);

void BM_ParseRegistry(benchmark::State& state) {
  const std::string text = Registry(static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(bx::soft::RegistryData::Parse(text, "bench.reg"));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseRegistry)->RangeMultiplier(4)->Range(1250, 20000)->Complexity()->Unit(benchmark::kMillisecond);

// An update of a registry file of N entries, as `bxlist register` makes it:
// read, parse, change, write, all under the lock.
void BM_UpdateRegistry(benchmark::State& state) {
  char dir[] = "/tmp/bx-bench-XXXXXX";
  if (!::mkdtemp(dir)) {
    state.SkipWithError("no temporary folder");
    return;
  }
  const std::string path = std::string(dir) + "/registry";
  bx::soft::RegistryFile::Update(path, [&](bx::soft::RegistryData& d) {
    d = bx::soft::RegistryData::Parse(Registry(static_cast<int>(state.range(0))), path);
  });
  int i = 0;
  for (auto _ : state) {
    bx::soft::RegistryFile::Update(path, [&](bx::soft::RegistryData& d) {
      d.Set("CLSID\\{Bench}", "InprocServer32", "/opt/" + std::to_string(i++));
    });
  }
  state.SetComplexityN(state.range(0));
  std::system(("rm -rf " + std::string(dir)).c_str());
}
BENCHMARK(BM_UpdateRegistry)->RangeMultiplier(4)->Range(1250, 20000)->Complexity()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
