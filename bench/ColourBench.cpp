// ns per record for colour derivation: the table form the drawing loop uses
// against the direct formula, over a spread of real-looking inputs.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "colour/DeviceColour.h"

namespace {

using namespace readimage::colour;

struct Quad {
    std::uint8_t a, b, c, d;
};

// Smooth gradients with noise, like photographs and scans.
const std::vector<Quad>& Inputs() {
    static const std::vector<Quad> inputs = [] {
        std::mt19937 rng(42);
        std::normal_distribution<double> noise(0.0, 12.0);
        std::vector<Quad> v;
        for (int i = 0; i < 1 << 16; ++i) {
            auto clamp = [](double x) {
                return static_cast<std::uint8_t>(x < 0 ? 0 : x > 255 ? 255 : x);
            };
            const double t = (i % 256) / 255.0 * 255.0;
            v.push_back(Quad{clamp(t + noise(rng)), clamp(255 - t + noise(rng)),
                             clamp((i / 256) % 256 + noise(rng)), clamp(noise(rng) * 4 + 60)});
        }
        return v;
    }();
    return inputs;
}

// One iteration derives a record for every input, as a row of pixels would.
template <typename Fn>
void Run(benchmark::State& state, Fn fn) {
    const auto& in = Inputs();
    std::vector<DeviceColor> out(in.size());
    for (auto _ : state) {
        for (std::size_t i = 0; i < in.size(); ++i) {
            out[i] = fn(in[i]);
        }
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    const double records = static_cast<double>(in.size());
    state.counters["ns/record"] =
        benchmark::Counter(records * 1e-9, benchmark::Counter::kIsIterationInvariantRate |
                                               benchmark::Counter::kInvert);
}

void LightToInksTables(benchmark::State& s) {
    Run(s, [](const Quad& q) { return InksFromLight(q.a, q.b, q.c); });
}
void LightToInksFormula(benchmark::State& s) {
    Run(s, [](const Quad& q) { return InksFromLightReference(q.a, q.b, q.c); });
}
void InksToLightFast(benchmark::State& s) {
    Run(s, [](const Quad& q) { return LightFromInks(q.a, q.b, q.c, q.d); });
}
void InksToLightFormula(benchmark::State& s) {
    Run(s, [](const Quad& q) { return LightFromInksReference(q.a, q.b, q.c, q.d); });
}

BENCHMARK(LightToInksTables);
BENCHMARK(LightToInksFormula);
BENCHMARK(InksToLightFast);
BENCHMARK(InksToLightFormula);

}  // namespace

BENCHMARK_MAIN();
