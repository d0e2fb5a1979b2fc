#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "networking/wire/Packet.h"
#include "networking/interface/PacketFifo.h"
#include "networking/wire/StatusCodes.h"
#include "rtos/SemaphoreDirectives.h"
#include "rtos/TaskWait.h"
#include "rtos/rtemsTask.h"
#include "support/TempDir.h"
#include "support/Waiting.h"

namespace {

using SteadyClock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// A packet holding two 32-bit words (a, b), big-endian.
std::unique_ptr<Packet> MakePacket(uint32_t a, uint32_t b, const char* protocol = "T",
                                   const char* payloadProtocol = "DMDI")
{
    auto packet = std::make_unique<Packet>(8);
    const uint8_t bytes[8] = {uint8_t(a >> 24), uint8_t(a >> 16), uint8_t(a >> 8), uint8_t(a),
                              uint8_t(b >> 24), uint8_t(b >> 16), uint8_t(b >> 8), uint8_t(b)};
    EXPECT_EQ(packet->Append(8, bytes), SUCCESSFUL);
    packet->cProtocol.Assign(protocol);
    packet->cPayloadProtocol.Assign(payloadProtocol);
    return packet;
}

uint32_t Word(const Packet& p, int index)
{
    const uint8_t* b = p.cBuffer + 4 * index;
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

} // namespace

TEST(PacketFifo, KeepsOrderAndRefusesBeyondItsCapacity)
{
    PacketFifo fifo(10);
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_FALSE(fifo.IsFull());
    for (uint32_t i = 0; i < 10; ++i) {
        auto packet = MakePacket(i, 0);
        ASSERT_EQ(fifo.Put(packet.get()), SUCCESSFUL);
        EXPECT_EQ(fifo.GetCount(), i + 1);
    }
    EXPECT_TRUE(fifo.IsFull());

    auto refused = MakePacket(99, 98);
    const uint8_t* buffer = refused->cBuffer;
    EXPECT_EQ(fifo.Put(refused.get()), FAILED);
    EXPECT_EQ(fifo.GetCount(), 10u);
    EXPECT_EQ(refused->cBuffer, buffer);
    EXPECT_EQ(refused->GetSize(), 8u);
    EXPECT_EQ(Word(*refused, 0), 99u);
    EXPECT_STREQ(refused->cProtocol.Text(), "T");

    for (uint32_t i = 0; i < 10; ++i) {
        std::unique_ptr<Packet> out;
        ASSERT_EQ(fifo.Get(out, 100), SUCCESSFUL);
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Word(*out, 0), i);
        EXPECT_EQ(fifo.GetCount(), 9 - i);
    }
    EXPECT_TRUE(fifo.IsEmpty());
    EXPECT_FALSE(fifo.IsFull());
}

TEST(PacketFifo, CapacityZeroHasNoBound)
{
    PacketFifo fifo(0);
    for (uint32_t i = 0; i < 300; ++i) {
        auto packet = MakePacket(i, 0);
        ASSERT_EQ(fifo.Put(packet.get()), SUCCESSFUL) << i;
    }
    EXPECT_EQ(fifo.GetCount(), 300u);
    EXPECT_FALSE(fifo.IsFull());
}

TEST(PacketFifo, CopiesAreDeepAndOwnTheirTexts)
{
    PacketFifo fifo(10);
    char protocol[] = "T";
    char payloadProtocol[] = "DMDI";
    auto source = std::make_unique<Packet>(16);
    const uint8_t bytes[6] = {1, 2, 3, 4, 5, 6};
    EXPECT_EQ(source->Append(6, bytes), SUCCESSFUL);
    source->cPayload = source->cBuffer + 2;
    source->cPayloadSize = 3;
    source->cProtocol.Assign(protocol);
    source->cPayloadProtocol.Assign(payloadProtocol);
    ASSERT_EQ(fifo.Put(source.get()), SUCCESSFUL);

    auto noTexts = MakePacket(7, 8, nullptr, nullptr);
    ASSERT_EQ(fifo.Put(noTexts.get()), SUCCESSFUL);

    // The owner changes everything it passed in.
    source->cBuffer[0] = 0xEE;
    protocol[0] = 'X';
    std::strcpy(payloadProtocol, "ABCD");

    std::unique_ptr<Packet> copy;
    ASSERT_EQ(fifo.Get(copy, 100), SUCCESSFUL);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy->cBuffer, source->cBuffer);
    EXPECT_EQ(copy->cCapacity, 6u) << "exactly the source's size";
    ASSERT_EQ(copy->GetSize(), 6u);
    EXPECT_EQ(0, std::memcmp(copy->cBuffer, bytes, 6));
    EXPECT_STREQ(copy->cProtocol.Text(), "T");
    EXPECT_STREQ(copy->cPayloadProtocol.Text(), "DMDI");
    EXPECT_NE(copy->cProtocol, protocol);
    EXPECT_EQ(copy->cPayloadSize, 3u);
    EXPECT_EQ(copy->cPayload, copy->cBuffer + 2);
    uint8_t payload[3] = {};
    EXPECT_EQ(copy->GetPayload(payload, sizeof payload), SUCCESSFUL);
    EXPECT_EQ(payload[0], 3);
    EXPECT_EQ(payload[2], 5);
    EXPECT_EQ(copy->Parse(), SUCCESSFUL);

    std::unique_ptr<Packet> second;
    ASSERT_EQ(fifo.Get(second, 100), SUCCESSFUL);
    EXPECT_TRUE(second->cProtocol.Empty());
    EXPECT_TRUE(second->cPayloadProtocol.Empty());
    EXPECT_EQ(Word(*second, 1), 8u);
}

TEST(PacketFifo, TimedGetWaitsAtLeastItsLimitAndSaysSo)
{
    PacketFifo fifo(10);
    for (uint32_t limit : {1u, 50u, 200u}) {
        std::unique_ptr<Packet> out;
        testing::internal::CaptureStdout();
        const auto start = SteadyClock::now();
        EXPECT_EQ(fifo.Get(out, limit), TIME_OUT);
        const long elapsed = ElapsedMs(start);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "TIME_OUT on ciSemaphore->obtain\n");
        EXPECT_GE(elapsed, static_cast<long>(limit));
        EXPECT_LT(elapsed, static_cast<long>(limit) * 5 + 500);
        EXPECT_EQ(out, nullptr);
    }
}

TEST(PacketFifo, UnlimitedAndLongLimitsWaitForAPacket)
{
    // 4294968 ms and up would wrap to under a millisecond if converted to
    // microseconds in 32 bits.
    for (uint32_t limit : {0u, 0xFFFFFFFFu, 4294968u, 0xFFFFFFFEu}) {
        PacketFifo fifo(10);
        std::atomic<bool> put{false};
        // Taken before the producer starts its pause, so the lower bound holds.
        const auto start = SteadyClock::now();
        std::thread producer([&] {
            std::this_thread::sleep_for(150ms);
            put = true;
            auto packet = MakePacket(42, limit);
            EXPECT_EQ(fifo.Put(packet.get()), SUCCESSFUL);
        });
        std::unique_ptr<Packet> out;
        testing::internal::CaptureStdout();
        EXPECT_EQ(fifo.Get(out, limit), SUCCESSFUL) << limit;
        const long elapsed = ElapsedMs(start);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_TRUE(put.load()) << limit;
        EXPECT_GE(elapsed, 150) << limit;
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(Word(*out, 1), limit);
        producer.join();
    }
}

// A producer that waits for room: not while the FIFO is full, at once when
// it has room, and woken by the take that makes room.
TEST(PacketFifo, WaitForRoomEndsWithTheTakeThatMakesRoom)
{
    PacketFifo fifo(2);
    EXPECT_EQ(fifo.WaitForRoom(0), SUCCESSFUL);
    ASSERT_EQ(fifo.Put(MakePacket(1, 0).get()), SUCCESSFUL);
    ASSERT_EQ(fifo.Put(MakePacket(2, 0).get()), SUCCESSFUL);
    const auto start = SteadyClock::now();
    EXPECT_EQ(fifo.WaitForRoom(100), TIME_OUT);
    EXPECT_GE(SteadyClock::now() - start, 100ms);

    std::atomic<bool> taken{false};
    std::thread consumer([&] {
        std::this_thread::sleep_for(50ms);
        taken = true;
        std::unique_ptr<Packet> out;
        EXPECT_EQ(fifo.Get(out, 1000), SUCCESSFUL);
    });
    EXPECT_EQ(fifo.WaitForRoom(PacketFifo::WAIT_FOREVER), SUCCESSFUL);
    EXPECT_TRUE(taken.load());
    EXPECT_FALSE(fifo.IsFull());
    consumer.join();
}

TEST(PacketFifo, SemaphoreNamesFollowTheFifoNumber)
{
    const uint32_t saved = PacketFifo::sinPacketFifo.load();
    const struct {
        uint32_t number;
        const char* counting;
        const char* access;
    } cases[] = {{0, "PFI0", "ASE0"}, {1, "PFI1", "ASE1"}, {10, "PFI:", "ASE1"}, {300, "PFI\\", "ASE3"}};
    for (const auto& c : cases) {
        PacketFifo::sinPacketFifo = c.number;
        PacketFifo fifo(10);
        EXPECT_STREQ(fifo.ciSemaphore->cNameText, c.counting) << c.number;
        EXPECT_STREQ(fifo.ciAccessSemaphore->cNameText, c.access) << c.number;
        EXPECT_TRUE(fifo.ciSemaphore->successful());
        EXPECT_TRUE(fifo.ciAccessSemaphore->successful());
        EXPECT_EQ(PacketFifo::sinPacketFifo.load(), c.number + 1);
    }
    PacketFifo::sinPacketFifo = saved;
}

TEST(PacketFifo, DestructionReleasesWhatItHolds)
{
    // LeakSanitizer reports a copy or a text left behind.
    rtems_id countingId = 99;
    {
        PacketFifo fifo(0);
        for (uint32_t i = 0; i < 5; ++i) {
            auto packet = MakePacket(i, 0);
            // Kept or refused, the case is what its semaphores become.
            static_cast<void>(fifo.Put(packet.get()));
        }
        countingId = fifo.ciSemaphore->cId;
    }
    EXPECT_EQ(rtems_semaphore_obtain(countingId, RTEMS_WAIT, 1), RTEMS_INTERNAL_ERROR) << "semaphore deleted";
}

TEST(PacketFifo, SeveralProducersAndConsumersLoseNothingAndKeepOrder)
{
    constexpr uint32_t kProducers = 4;
    constexpr uint32_t kConsumers = 4;
    constexpr uint32_t kEach = 400;
    constexpr uint32_t kCapacity = 10;
    PacketFifo fifo(kCapacity);
    std::atomic<uint32_t> received{0};
    std::atomic<bool> orderBroken{false};
    std::atomic<bool> overBound{false};
    std::atomic<bool> done{false};
    std::vector<std::vector<uint32_t>> seen(kConsumers);

    std::vector<std::thread> threads;
    for (uint32_t p = 0; p < kProducers; ++p) {
        threads.emplace_back([&, p] {
            for (uint32_t seq = 0; seq < kEach; ++seq) {
                auto packet = MakePacket(p, seq);
                while (fifo.Put(packet.get()) != SUCCESSFUL) {
                    std::this_thread::yield();
                }
            }
        });
    }
    for (uint32_t c = 0; c < kConsumers; ++c) {
        threads.emplace_back([&, c] {
            std::vector<int64_t> last(kProducers, -1);
            while (received.load() < kProducers * kEach) {
                std::unique_ptr<Packet> out;
                if (fifo.Get(out, 20) != SUCCESSFUL || out == nullptr) {
                    continue;
                }
                const uint32_t producer = Word(*out, 0);
                const uint32_t seq = Word(*out, 1);
                if (static_cast<int64_t>(seq) <= last[producer]) {
                    orderBroken = true;
                }
                last[producer] = seq;
                seen[c].push_back(producer * kEach + seq);
                received.fetch_add(1);
            }
        });
    }
    std::thread monitor([&] {
        while (!done.load()) {
            if (fifo.GetCount() > kCapacity) {
                overBound = true;
            }
            std::this_thread::yield();
        }
    });
    testing::internal::CaptureStdout(); // consumers may time out while producers lag
    for (auto& t : threads) {
        t.join();
    }
    done = true;
    monitor.join();
    testing::internal::GetCapturedStdout();

    std::set<uint32_t> all;
    size_t total = 0;
    for (const auto& list : seen) {
        all.insert(list.begin(), list.end());
        total += list.size();
    }
    EXPECT_EQ(total, size_t(kProducers * kEach));
    EXPECT_EQ(all.size(), size_t(kProducers * kEach)) << "every packet exactly once";
    EXPECT_FALSE(orderBroken.load());
    EXPECT_FALSE(overBound.load());
    EXPECT_TRUE(fifo.IsEmpty());
}

TEST(PacketFifo, AGetInASuspendedTaskEndsWithoutLosingAPacket)
{
    PacketFifo fifo(10);
    class Taker : public rtemsTask {
    public:
        explicit Taker(PacketFifo& fifo) : rtemsTask("TAKE", 35, 8192, 0, 0, 0, 0, 0, 0), cFifo(fifo) {}
        ~Taker() override { destroy(); }
        void body(uint32_t) override
        {
            for (;;) {
                TaskWait::CheckPoint();
                std::unique_ptr<Packet> out;
                cWaiting = true;
                const Outcome result = cFifo.Get(out, PacketFifo::WAIT_FOREVER);
                cWaiting = false;
                if (result == TIME_OUT) {
                    cTimeOuts.fetch_add(1);
                } else if (out != nullptr) {
                    // The word first: the test reads it once it sees the count.
                    cLastWord = Word(*out, 0);
                    cTaken.fetch_add(1);
                }
            }
        }
        std::atomic<bool> cWaiting{false};
        std::atomic<int> cTimeOuts{0};
        std::atomic<int> cTaken{0};
        std::atomic<uint32_t> cLastWord{0};

    private:
        PacketFifo& cFifo;
    } taker(fifo);

    ASSERT_EQ(taker.start(0), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return taker.cWaiting.load(); }));
    std::this_thread::sleep_for(20ms);
    testing::internal::CaptureStdout();
    const auto start = SteadyClock::now();
    EXPECT_EQ(taker.suspend(), RTEMS_SUCCESSFUL);
    EXPECT_LT(ElapsedMs(start), 2000);
    EXPECT_EQ(taker.cTimeOuts.load(), 1);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << "a stop is not a time-out";

    // While it is parked the packet waits; after the resume it is taken.
    auto packet = MakePacket(77, 0);
    ASSERT_EQ(fifo.Put(packet.get()), SUCCESSFUL);
    std::this_thread::sleep_for(30ms);
    EXPECT_EQ(fifo.GetCount(), 1u);
    EXPECT_EQ(taker.resume(), RTEMS_SUCCESSFUL);
    ASSERT_TRUE(WaitFor([&] { return taker.cTaken.load() == 1; }));
    EXPECT_EQ(taker.cLastWord.load(), 77u);
    EXPECT_EQ(taker.destroy(), RTEMS_SUCCESSFUL);
}

TEST(PacketFifo, ABrokenAccessSemaphoreIsReportedAndTheListLeftAlone)
{
    TempDir dir;
    PacketFifo fifo(10);
    auto packet = MakePacket(1, 2);
    ASSERT_EQ(fifo.Put(packet.get()), SUCCESSFUL);
    // Pull the semaphore from under the FIFO, as a failing host would.
    ASSERT_EQ(rtems_semaphore_delete(fifo.ciAccessSemaphore->cId), RTEMS_SUCCESSFUL);
    EXPECT_EQ(fifo.Put(packet.get()), FAILED);
    std::unique_ptr<Packet> out;
    EXPECT_EQ(fifo.Get(out, 100), TIME_OUT);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(fifo.cList.size(), 1u);
    const std::string trace = dir.ReadFile("ERR_SYS.tra");
    EXPECT_NE(trace.find("Assertion (liStatusCode == RTEMS_SUCCESSFUL) in file \"PacketFifo.cpp\""), std::string::npos)
        << trace;
}
