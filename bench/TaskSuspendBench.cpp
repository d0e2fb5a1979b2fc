// Cost of stopping a task cooperatively, and of one FIFO hand-over.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <vector>

#include "networking/wire/Packet.h"
#include "networking/interface/PacketFifo.h"
#include "rtos/TaskWait.h"
#include "rtos/rtemsTask.h"

namespace {

// Blocks in a long sleep; each suspend has to cut it short and see it park.
class SleepyTask : public rtemsTask {
public:
    SleepyTask() : rtemsTask("BNCH", 35, 8192, 0, 0, 0, 0, 0, 0) {}
    ~SleepyTask() override { destroy(); }
    void body(uint32_t) override
    {
        for (;;) {
            TaskWait::CheckPoint();
            cPasses.fetch_add(1);
            TaskWait::Sleep(600000);
        }
    }
    std::atomic<uint64_t> cPasses{0};
};

void SuspendResumeOfASleepingTask(benchmark::State& state)
{
    SleepyTask task;
    task.start(0);
    while (task.cPasses.load() == 0) {
    }
    for (auto _ : state) {
        task.suspend();
        task.resume();
    }
}
BENCHMARK(SuspendResumeOfASleepingTask)->UseRealTime();

void FifoPutGet(benchmark::State& state)
{
    PacketFifo fifo(10);
    Packet packet(static_cast<uint32_t>(state.range(0)));
    std::vector<uint8_t> bytes(static_cast<size_t>(state.range(0)), 0x5A);
    static_cast<void>(packet.Append(static_cast<uint32_t>(bytes.size()), bytes.data()));
    packet.SetProtocol("T");
    packet.SetPayloadProtocol("DMDI");
    for (auto _ : state) {
        static_cast<void>(fifo.Put(&packet));
        std::unique_ptr<Packet> out;
        static_cast<void>(fifo.Get(out, 100));
        benchmark::DoNotOptimize(out.get());
    }
}
BENCHMARK(FifoPutGet)->Arg(100)->Arg(1500)->Arg(15000);

} // namespace

BENCHMARK_MAIN();
