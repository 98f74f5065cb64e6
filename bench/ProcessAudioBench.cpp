#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "bench/ReferenceEngine.h"
#include "plugin/Corvane.h"
#include "plugin/dsp/CurveKernels.h"

using namespace corvane;

namespace {

enum Setting { kDefaults = 0, kAllStages = 1, kAllStagesOversampled = 2 };
constexpr const char* kSettingNames[] = {"defaults", "every stage", "every stage, oversampled"};
constexpr double kRate = 44100.0;
// Stands for "the processor's own choice" in the path argument.
constexpr int kDefaultPath = -1;

/** Every stage active: both blends, a low threshold with a knee, a ratio, gain into it. */
CurveParams EveryStage() {
  CurveParams p;
  p.modA = 50.0;
  p.modB = 50.0;
  p.threshold = -20.0;
  p.nonlinearity = 1.1;
  p.knee = 3.0;
  p.gain = 12.0;
  return p;
}

void Set(Corvane& plug, int index, double value) {
  plug.GetParam(index)->SetValue(value);
  plug.OnParamChange(index, iplug::kHost);
  plug.OnEditorParamChange(index, iplug::kDelegate);
}

struct Stereo {
  explicit Stereo(int frames) {
    for (int c = 0; c < 2; ++c) {
      in[c].resize(static_cast<size_t>(frames));
      out[c].resize(static_cast<size_t>(frames));
      for (int i = 0; i < frames; ++i)
        in[c][static_cast<size_t>(i)] = 0.9 * std::sin(0.013 * i + c);
      ins[c] = in[c].data();
      outs[c] = out[c].data();
    }
  }
  std::vector<double> in[2], out[2];
  double* ins[2];
  double* outs[2];
};

/** Reports the time per sample under `name`, for `samples` samples per iteration. */
void TimePerSample(benchmark::State& state, const char* name, int samples) {
  state.counters[name] = benchmark::Counter(
      static_cast<double>(samples),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert,
      benchmark::Counter::kIs1000);
}

void PerSamplePerChannel(benchmark::State& state, int frames) {
  TimePerSample(state, "ns_per_sample_per_channel", 2 * frames);
}

/** Sets up plug at a setting on `channels` connected channels and runs it through the flush, so
 * that a measurement sees the steady state. */
void Prepare(Corvane& plug, Setting setting, int channels, int frames, Stereo& io) {
  if (setting != kDefaults) {
    const CurveParams p = EveryStage();
    Set(plug, kModA, p.modA);
    Set(plug, kModB, p.modB);
    Set(plug, kThreshold, p.threshold);
    Set(plug, kNonlinearity, p.nonlinearity);
    Set(plug, kKnee, p.knee);
    Set(plug, kGain, p.gain);
  }
  if (setting == kAllStagesOversampled) Set(plug, kOversampling, 1.0);
  plug.SetSampleRate(kRate);
  plug.ResizeChannelBuffers(frames);
  // As a binding of a mono or stereo variant announces its bus before activating.
  plug.SetChannelsInUse(channels);
  for (const iplug::ERoute route : {iplug::kInput, iplug::kOutput}) {
    plug.SetChannelsConnected(route, 0, channels, true);
    plug.SetChannelsConnected(route, channels, 2 - channels, false);
  }
  plug.ResetProcessing();
  for (int i = 0; i < 64 + 4096 / frames; ++i) plug.ProcessAudio(io.ins, io.outs, frames);
}

// Stereo ProcessAudio, reported as nanoseconds per sample per channel.
void BM_ProcessAudio(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  Corvane plug;
  if (state.range(2) != kDefaultPath)
    plug.Engine().SetCurvePath(static_cast<ECurvePath>(state.range(2)));
  Stereo io(frames);
  Prepare(plug, static_cast<Setting>(state.range(1)), 2, frames, io);
  state.SetLabel(CurvePathName(plug.Engine().CurvePath()));
  for (auto _ : state) {
    plug.ProcessAudio(io.ins, io.outs, frames);
    benchmark::DoNotOptimize(io.outs[0][0]);
  }
  PerSamplePerChannel(state, frames);
}

// A mono instance, oversampled with every stage, announced as a mono binding announces it: what
// a mono track pays per sample.
void BM_ProcessAudioMonoOversampled(benchmark::State& state) {
  constexpr int kFrames = 512;
  Corvane plug;
  Stereo io(kFrames);
  Prepare(plug, kAllStagesOversampled, 1, kFrames, io);
  state.SetLabel(CurvePathName(plug.Engine().CurvePath()));
  for (auto _ : state) {
    plug.ProcessAudio(io.ins, io.outs, kFrames);
    benchmark::DoNotOptimize(io.outs[0][0]);
  }
  TimePerSample(state, "ns_per_sample", kFrames);
}

// The same work through the frozen reference engine: the ratios' denominators.
void BM_ReferenceProcessAudio(benchmark::State& state) {
  const int frames = static_cast<int>(state.range(0));
  const auto setting = static_cast<Setting>(state.range(1));
  const CurveCoefficients r =
      CurveCoefficients::Derive(setting == kDefaults ? CurveParams{} : EveryStage());
  reference::Engine engine(r, setting == kAllStagesOversampled, kRate, std::max(frames, 1024));
  Stereo io(frames);
  for (int i = 0; i < 64 + 4096 / frames; ++i) engine.Process(io.ins, io.outs, frames);
  for (auto _ : state) {
    engine.Process(io.ins, io.outs, frames);
    benchmark::DoNotOptimize(io.outs[0][0]);
  }
  state.SetLabel("reference");
  PerSamplePerChannel(state, frames);
}

// The curve alone over a block, every stage active: a path's block form against the scalar
// form it replaced. Reported per sample (one channel).
std::vector<double> CurveInput(int n) {
  std::vector<double> x(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) x[static_cast<size_t>(i)] = 0.9 * std::sin(0.013 * i);
  return x;
}

void BM_Curve(benchmark::State& state) {
  constexpr int kN = 512;
  const CurveKernels& kernels = KernelsFor(static_cast<ECurvePath>(state.range(0)));
  const PreparedCurve r = PreparedCurve::From(CurveCoefficients::Derive(EveryStage()));
  const std::vector<double> in = CurveInput(kN);
  std::vector<double> out(kN);
  for (auto _ : state) {
    kernels.transfer(in.data(), out.data(), kN, r);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel(CurvePathName(kernels.path));
  TimePerSample(state, "ns_per_sample", kN);
}

void BM_ReferenceCurve(benchmark::State& state) {
  constexpr int kN = 512;
  const CurveCoefficients r = CurveCoefficients::Derive(EveryStage());
  const std::vector<double> in = CurveInput(kN);
  std::vector<double> out(kN);
  for (auto _ : state) {
    reference::TransferBlock(in.data(), out.data(), kN, r);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetLabel("reference");
  TimePerSample(state, "ns_per_sample", kN);
}

// A host that announced 512 frames and then sends blocks of 8192 (in pieces of the buffers'
// size) among its 512s: per sample, the long blocks must cost what the short ones do, since
// nothing is reset, re-flushed or allocated for them. Oversampled, stereo; reported like
// BM_ProcessAudio for the long blocks alone.
void BM_LongerBlockThanAnnounced(benchmark::State& state) {
  constexpr int kShort = 512;
  constexpr int kLong = 8192;
  Corvane plug;
  Set(plug, kOversampling, 1.0);
  plug.SetSampleRate(kRate);
  plug.ResizeChannelBuffers(kShort);
  plug.SetChannelsConnected(iplug::kInput, 0, 2, true);
  plug.SetChannelsConnected(iplug::kOutput, 0, 2, true);
  plug.ResetProcessing();
  Stereo io(kLong);
  for (int i = 0; i < 64; ++i) plug.ProcessAudio(io.ins, io.outs, kShort);
  for (auto _ : state) {
    state.PauseTiming();
    plug.ProcessAudio(io.ins, io.outs, kShort);
    state.ResumeTiming();
    plug.ProcessAudio(io.ins, io.outs, kLong);
    benchmark::DoNotOptimize(io.outs[0][kLong - 1]);
  }
  PerSamplePerChannel(state, kLong);
}

// A session: `instances` Corvanes, every stage active, each on buffers of its own, run in turn
// block by block as a host runs its tracks (stereo, 256 frames, 48 kHz). Reported per sample
// per channel of one instance, so that forty cost what one does only when their working sets
// do not push each other out of the caches.
void BM_Session(benchmark::State& state) {
  constexpr int kFrames = 256;
  constexpr double kSessionRate = 48000.0;
  const int instances = static_cast<int>(state.range(0));
  const bool oversampled = state.range(1) != 0;
  const CurveParams p = EveryStage();
  std::vector<std::unique_ptr<Corvane>> plugs;
  std::vector<std::unique_ptr<Stereo>> buffers;
  for (int n = 0; n < instances; ++n) {
    auto plug = std::make_unique<Corvane>();
    Set(*plug, kModA, p.modA);
    Set(*plug, kModB, p.modB);
    Set(*plug, kThreshold, p.threshold);
    Set(*plug, kNonlinearity, p.nonlinearity);
    Set(*plug, kKnee, p.knee);
    Set(*plug, kGain, p.gain);
    if (oversampled) Set(*plug, kOversampling, 1.0);
    plug->SetSampleRate(kSessionRate);
    plug->ResizeChannelBuffers(kFrames);
    plug->SetChannelsInUse(2);
    plug->SetChannelsConnected(iplug::kInput, 0, 2, true);
    plug->SetChannelsConnected(iplug::kOutput, 0, 2, true);
    plug->ResetProcessing();
    plugs.push_back(std::move(plug));
    buffers.push_back(std::make_unique<Stereo>(kFrames));
  }
  for (int i = 0; i < 64; ++i)
    for (int n = 0; n < instances; ++n)
      plugs[static_cast<size_t>(n)]->ProcessAudio(buffers[static_cast<size_t>(n)]->ins,
                                                  buffers[static_cast<size_t>(n)]->outs, kFrames);
  for (auto _ : state) {
    for (int n = 0; n < instances; ++n) {
      Stereo& io = *buffers[static_cast<size_t>(n)];
      plugs[static_cast<size_t>(n)]->ProcessAudio(io.ins, io.outs, kFrames);
      benchmark::DoNotOptimize(io.outs[0][0]);
    }
  }
  state.SetLabel(CurvePathName(plugs.front()->Engine().CurvePath()));
  TimePerSample(state, "ns_per_sample_per_channel", 2 * kFrames * instances);
}

}  // namespace

namespace corvane_bench {

void RegisterProcessAudioBenchmarks() {
  using benchmark::RegisterBenchmark;
  for (int setting : {kDefaults, kAllStages, kAllStagesOversampled}) {
    for (int frames : {64, 512})
      RegisterBenchmark("BM_ProcessAudio", BM_ProcessAudio)
          ->ArgNames({"frames", "setting", "path"})
          ->Args({frames, setting, kDefaultPath});
    // The other paths this processor has, for comparison (the scalar one is the plain x86-64
    // module's).
    for (int path = 0; path < kNumCurvePaths; ++path)
      if (CurvePathSupported(static_cast<ECurvePath>(path)) &&
          static_cast<ECurvePath>(path) != DefaultCurvePath())
        RegisterBenchmark("BM_ProcessAudio", BM_ProcessAudio)
            ->ArgNames({"frames", "setting", "path"})
            ->Args({512, setting, path});
    RegisterBenchmark("BM_ReferenceProcessAudio", BM_ReferenceProcessAudio)
        ->ArgNames({"frames", "setting"})
        ->Args({512, setting});
  }
  for (int path = 0; path < kNumCurvePaths; ++path)
    if (CurvePathSupported(static_cast<ECurvePath>(path)))
      RegisterBenchmark("BM_Curve", BM_Curve)->ArgName("path")->Arg(path);
  RegisterBenchmark("BM_ReferenceCurve", BM_ReferenceCurve);
  RegisterBenchmark("BM_ProcessAudioMonoOversampled", BM_ProcessAudioMonoOversampled);
  RegisterBenchmark("BM_LongerBlockThanAnnounced", BM_LongerBlockThanAnnounced);
  for (int oversampled : {0, 1})
    for (int instances : {1, 40})
      RegisterBenchmark("BM_Session", BM_Session)
          ->ArgNames({"instances", "oversampled"})
          ->Args({instances, oversampled});
}

/** One line per target: the figure, its reference measured in the same run, and the goal. */
void PrintTargets(const std::map<std::string, double>& ns) {
  const auto get = [&ns](const std::string& name) {
    const auto found = ns.find(name);
    return found == ns.end() ? NAN : found->second;
  };
  std::printf("\nTargets (stereo, 512 frames, 44.1 kHz; ns per sample per channel)\n");
  std::printf("%-44s %9s %11s %7s   %s\n", "", "Corvane", "reference", "ratio", "goal");
  struct Target {
    int setting;
    double limitNs;   // on the widest path only
    double minRatio;  // 0: no ratio asked for
  };
  // The ratios hold on every path this processor has; the absolute times on the widest, which
  // is the one they were set for.
  const ECurvePath widest = ECurvePath::Avx512;
  for (int p = kNumCurvePaths - 1; p >= 0; --p) {
    const auto curvePath = static_cast<ECurvePath>(p);
    if (!CurvePathSupported(curvePath)) continue;
    const int arg = curvePath == DefaultCurvePath() ? kDefaultPath : p;
    const bool absolute = curvePath == widest;
    for (const Target& t : {Target{kAllStages, 2.5, 5.0}, Target{kAllStagesOversampled, 27.0, 3.0},
                            Target{kDefaults, 1.0, 0.0}}) {
      const std::string args = "/frames:512/setting:" + std::to_string(t.setting);
      const double mine = get("BM_ProcessAudio" + args + "/path:" + std::to_string(arg));
      const double before = get("BM_ReferenceProcessAudio" + args);
      const double ratio = before / mine;
      if (!absolute && t.minRatio == 0.0) continue;  // nothing to judge
      const bool met =
          (!absolute || mine <= t.limitNs) && (t.minRatio == 0.0 || ratio >= t.minRatio);
      // A filtered run may leave out a figure: nothing to judge then.
      const bool measured = !std::isnan(mine) && (t.minRatio == 0.0 || !std::isnan(ratio));
      char goal[64];
      if (t.minRatio > 0.0 && absolute)
        std::snprintf(goal, sizeof goal, "<= %.1f ns and >= %.0fx", t.limitNs, t.minRatio);
      else if (t.minRatio > 0.0)
        std::snprintf(goal, sizeof goal, ">= %.0fx", t.minRatio);
      else
        std::snprintf(goal, sizeof goal, "<= %.1f ns", t.limitNs);
      const std::string name =
          std::string(kSettingNames[t.setting]) + " (" + CurvePathName(curvePath) + ")";
      std::printf("%-44s %9.3f %11.3f %6.2fx   %-24s %s\n", name.c_str(), mine, before, ratio, goal,
                  !measured ? "not measured"
                  : met     ? "met"
                            : "MISSED");
    }
  }
  const double curve = get("BM_Curve/path:" + std::to_string(static_cast<int>(DefaultCurvePath())));
  const double scalarCurve = get("BM_ReferenceCurve");
  std::printf("%-44s %9.3f %11.3f %6.2fx   (ns per sample, the curve alone)\n",
              "curve, every stage", curve, scalarCurve, scalarCurve / curve);
  // A session's cost per instance against one instance's, measured in the same run.
  constexpr double kMaxSessionRatio = 1.15;
  for (int oversampled : {0, 1}) {
    const std::string os = "/oversampled:" + std::to_string(oversampled);
    const double forty = get("BM_Session/instances:40" + os);
    const double one = get("BM_Session/instances:1" + os);
    const double ratio = forty / one;
    std::printf("%-44s %9.2f %11.2f %6.2fx   <= %.2fx one's (256 frames, 48 kHz): %s\n",
                oversampled ? "40 instances, oversampled" : "40 instances", forty, one, ratio,
                kMaxSessionRatio,
                std::isnan(ratio)           ? "not measured"
                : ratio <= kMaxSessionRatio ? "met"
                                            : "MISSED");
  }  // Memory per instance of forty through lilv, after activation and a second of audio.
  for (int oversampled : {0, 1}) {
    const std::string run =
        "BM_SessionMemory/oversampled:" + std::to_string(oversampled) + "/mono:0/iterations:1";
    const double limit = oversampled ? 2.0 : 1.0;
    for (const char* counter : {"heap_bytes_per_instance", "touched_bytes_per_instance"}) {
      const double mb = get(run + "#" + counter) / 1e6;
      const bool heap = counter[0] == 'h';
      const std::string name = std::string(oversampled ? "memory, oversampled" : "memory") +
                               (heap ? " (heap)" : " (touched pages)");
      std::printf("%-44s %9.2f %11s %7s   <= %.0f MB per instance of 40: %s\n", name.c_str(), mb,
                  "", "", limit,
                  std::isnan(mb) ? "not measured"
                  : mb <= limit  ? "met"
                                 : "MISSED");
    }
  }
  // A mono track's, beside them: its resamplers are those of one channel.
  const double monoHeap =
      get("BM_SessionMemory/oversampled:1/mono:1/iterations:1#heap_bytes_per_instance") / 1e6;
  std::printf("%-44s %9.2f %11s %7s   (mono instances, for comparison)\n",
              "memory, oversampled, mono (heap)", monoHeap, "", "");
}

}  // namespace corvane_bench
