#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "rtos/SemaphoreDirectives.h"
#include "rtos/rtemsSemaphore.h"
#include "support/Waiting.h"

namespace {

using SteadyClock = std::chrono::steady_clock;

// Creates through the directive and deletes on scope exit.
struct Sem {
    rtems_id id = 99;
    rtems_status_code status;
    Sem(const char* name, uint32_t count, rtems_attribute attributes)
    {
        char text[5];
        status = rtems_semaphore_create(rtemsStatusCode::MakeName(name, text), count, attributes, 0, &id);
    }
    ~Sem()
    {
        if (status == RTEMS_SUCCESSFUL) {
            rtems_semaphore_delete(id);
        }
    }
};

// Counts how many obtains pass at once (each with a 1 ms limit).
int AvailableCount(rtems_id id, int atMost)
{
    int n = 0;
    while (n < atMost && rtems_semaphore_obtain(id, RTEMS_WAIT, 1) == RTEMS_SUCCESSFUL) {
        ++n;
    }
    return n;
}

} // namespace

TEST(SemaphoreDirectives, CreateAnswersForNamesClassesAndAttributes)
{
    const struct {
        const char* label;
        bool zeroName;
        uint32_t count;
        rtems_attribute attributes;
        rtems_status_code expected;
    } cases[] = {
        {"name word 0", true, 0, RTEMS_COUNTING_SEMAPHORE, RTEMS_INVALID_NAME},
        {"inheritance on counting", false, 0, RTEMS_COUNTING_SEMAPHORE | RTEMS_PRIORITY | RTEMS_INHERIT_PRIORITY,
         RTEMS_NOT_DEFINED},
        {"inheritance on binary without priority", false, 1, RTEMS_BINARY_SEMAPHORE | RTEMS_INHERIT_PRIORITY,
         RTEMS_NOT_DEFINED},
        {"ceiling on simple binary without priority", false, 1, RTEMS_SIMPLE_BINARY_SEMAPHORE | RTEMS_PRIORITY_CEILING,
         RTEMS_NOT_DEFINED},
        {"inheritance on binary with priority", false, 1,
         RTEMS_BINARY_SEMAPHORE | RTEMS_PRIORITY | RTEMS_INHERIT_PRIORITY, RTEMS_SUCCESSFUL},
        {"ceiling on simple binary with priority", false, 0,
         RTEMS_SIMPLE_BINARY_SEMAPHORE | RTEMS_PRIORITY | RTEMS_PRIORITY_CEILING, RTEMS_SUCCESSFUL},
        {"binary with count 2", false, 2, RTEMS_BINARY_SEMAPHORE, RTEMS_INVALID_NUMBER},
        {"class bits 0x30 are binary", false, 2, 0x30, RTEMS_INVALID_NUMBER},
        {"counting with count 5", false, 5, RTEMS_COUNTING_SEMAPHORE, RTEMS_SUCCESSFUL},
    };
    for (const auto& c : cases) {
        rtems_id id = 0;
        const rtems_status_code status = rtems_semaphore_create(c.zeroName ? 0 : 0x54535431, c.count, c.attributes,
                                                                0, &id);
        EXPECT_EQ(status, c.expected) << c.label;
        if (status == RTEMS_SUCCESSFUL) {
            EXPECT_EQ(rtems_semaphore_delete(id), RTEMS_SUCCESSFUL);
        }
    }
}

TEST(SemaphoreDirectives, BinaryStartsFreeWhateverTheCountAndHasNoCapAtOne)
{
    for (uint32_t count : {0u, 1u}) {
        for (rtems_attribute cls : {RTEMS_BINARY_SEMAPHORE, RTEMS_SIMPLE_BINARY_SEMAPHORE}) {
            Sem s("BIN", count, cls);
            ASSERT_EQ(s.status, RTEMS_SUCCESSFUL);
            EXPECT_EQ(AvailableCount(s.id, 5), 1) << "count " << count << " class " << cls;
            // Two releases in a row let two obtains through.
            EXPECT_EQ(rtems_semaphore_release(s.id), RTEMS_SUCCESSFUL);
            EXPECT_EQ(rtems_semaphore_release(s.id), RTEMS_SUCCESSFUL);
            EXPECT_EQ(AvailableCount(s.id, 5), 2);
        }
    }
}

TEST(SemaphoreDirectives, CountingLetsItsCountThroughAndCapsAtOneThousand)
{
    Sem five("CNT5", 5, RTEMS_COUNTING_SEMAPHORE);
    ASSERT_EQ(five.status, RTEMS_SUCCESSFUL);
    EXPECT_EQ(AvailableCount(five.id, 10), 5);

    Sem full("FULL", 1000, RTEMS_COUNTING_SEMAPHORE);
    ASSERT_EQ(full.status, RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_semaphore_release(full.id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(AvailableCount(full.id, 1005), 1000);
}

TEST(SemaphoreDirectives, IdsAreTheLowestFreeEntriesAndTheFiftyFirstIsRefused)
{
    std::vector<rtems_id> ids;
    for (uint32_t i = 0; i < 50; ++i) {
        rtems_id id = 99;
        ASSERT_EQ(rtems_semaphore_create(0x53454d00 + i, 0, RTEMS_COUNTING_SEMAPHORE, 0, &id), RTEMS_SUCCESSFUL);
        EXPECT_EQ(id, i);
        ids.push_back(id);
    }
    rtems_id id = 99;
    EXPECT_EQ(rtems_semaphore_create(0x58585858, 0, RTEMS_COUNTING_SEMAPHORE, 0, &id), RTEMS_TOO_MANY);

    rtemsSemaphore wrapper("WRAP", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    EXPECT_EQ(wrapper.cLastStatus, RTEMS_TOO_MANY);
    EXPECT_EQ(wrapper.cId, 0u);
    EXPECT_EQ(wrapper.cName, 0u);
    EXPECT_STREQ(wrapper.cNameText, "NOID");
    EXPECT_FALSE(wrapper.cOwner);

    // A freed entry is reused first.
    EXPECT_EQ(rtems_semaphore_delete(7), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_semaphore_create(0x52455553, 0, RTEMS_COUNTING_SEMAPHORE, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, 7u);
    for (rtems_id each : ids) {
        EXPECT_EQ(rtems_semaphore_delete(each), RTEMS_SUCCESSFUL);
    }
}

// A wrapper whose create found the table full holds no semaphore: its
// obtain and release are refused and never reach entry 0, which is
// another owner's.
TEST(SemaphoreDirectives, AWrapperLeftEmptyByAFullTableTouchesNoEntry)
{
    std::vector<std::unique_ptr<Sem>> full;
    for (uint32_t i = 0; i < RTEMS_SEMAPHORE_SLOTS; ++i) {
        full.push_back(std::make_unique<Sem>("FULL", 0, RTEMS_COUNTING_SEMAPHORE));
        ASSERT_EQ(full.back()->status, RTEMS_SUCCESSFUL);
    }
    ASSERT_EQ(full.front()->id, 0u);
    for (const rtems_attribute attributes : {RTEMS_COUNTING_SEMAPHORE, RTEMS_BINARY_SEMAPHORE}) {
        rtemsSemaphore wrapper("LATE", RTEMS_LOCAL, 0, RTEMS_FIFO, attributes, 0, 0, 0);
        ASSERT_EQ(wrapper.cLastStatus, RTEMS_TOO_MANY);
        EXPECT_FALSE(wrapper.holds_semaphore());
        EXPECT_EQ(wrapper.release(), RTEMS_INVALID_ID);
        EXPECT_EQ(wrapper.release(), RTEMS_INVALID_ID);
        // Answered at once, not after a wait on entry 0.
        const auto start = SteadyClock::now();
        EXPECT_EQ(wrapper.obtain(true, 0), RTEMS_INVALID_ID);
        EXPECT_EQ(wrapper.obtain_ticks(true, 50), RTEMS_INVALID_ID);
        EXPECT_LT(SteadyClock::now() - start, std::chrono::seconds(5));
        EXPECT_FALSE(wrapper.successful());
    }
    EXPECT_EQ(AvailableCount(full.front()->id, 3), 0);
}

// A raised table: the entries past the default fifty are numbered from 51,
// so the id 50 still names no semaphore, and the table is lowered only
// when nothing lives beyond its new end.
TEST(SemaphoreDirectives, ARaisedTableNeverGivesTheIdFifty)
{
    EXPECT_EQ(rtems_semaphore_set_maximum(RTEMS_SEMAPHORE_SLOTS - 1), RTEMS_INVALID_NUMBER);
    EXPECT_EQ(rtems_semaphore_set_maximum(RTEMS_MAXIMUM_SEMAPHORE_SLOTS + 1), RTEMS_INVALID_NUMBER);
    EXPECT_EQ(rtems_semaphore_maximum(), RTEMS_SEMAPHORE_SLOTS);
    ASSERT_EQ(rtems_semaphore_set_maximum(52), RTEMS_SUCCESSFUL);
    std::vector<std::unique_ptr<Sem>> sems;
    for (uint32_t i = 0; i < 52; ++i) {
        sems.push_back(std::make_unique<Sem>(i == 51 ? "LAST" : "SEM", 0, RTEMS_COUNTING_SEMAPHORE));
        ASSERT_EQ(sems.back()->status, RTEMS_SUCCESSFUL);
        EXPECT_EQ(sems.back()->id, i < 50 ? i : i + 1);
    }
    Sem refused("NONE", 0, RTEMS_COUNTING_SEMAPHORE);
    EXPECT_EQ(refused.status, RTEMS_TOO_MANY);
    rtems_id id = 99;
    EXPECT_EQ(rtems_semaphore_ident(0x4c415354, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, 52u);
    EXPECT_EQ(rtems_semaphore_release(52), RTEMS_SUCCESSFUL);
    EXPECT_EQ(AvailableCount(52, 3), 1);
    EXPECT_EQ(rtems_semaphore_obtain(50, RTEMS_WAIT, 1), RTEMS_INVALID_ID);
    EXPECT_EQ(rtems_semaphore_release(53), RTEMS_INVALID_ID);

    EXPECT_EQ(rtems_semaphore_set_maximum(RTEMS_SEMAPHORE_SLOTS), RTEMS_RESOURCE_IN_USE);
    sems.resize(50);
    EXPECT_EQ(rtems_semaphore_set_maximum(RTEMS_SEMAPHORE_SLOTS), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_semaphore_release(51), RTEMS_INVALID_ID);
}

TEST(SemaphoreDirectives, IdentFindsTheLowestEntryOfAName)
{
    Sem first("TWIN", 0, RTEMS_COUNTING_SEMAPHORE);
    Sem second("TWIN", 0, RTEMS_COUNTING_SEMAPHORE);
    ASSERT_EQ(first.status, RTEMS_SUCCESSFUL);
    ASSERT_EQ(second.status, RTEMS_SUCCESSFUL);
    rtems_id id = 99;
    EXPECT_EQ(rtems_semaphore_ident(0x5457494e, 0, &id), RTEMS_SUCCESSFUL);
    EXPECT_EQ(id, first.id);
    EXPECT_EQ(rtems_semaphore_ident(0x4e4f4e45, 0, &id), RTEMS_INVALID_NAME);
}

TEST(SemaphoreDirectives, BadIdsAndFreeEntries)
{
    EXPECT_EQ(rtems_semaphore_obtain(50, RTEMS_WAIT, 1), RTEMS_INVALID_ID);
    EXPECT_EQ(rtems_semaphore_release(50), RTEMS_INVALID_ID);
    EXPECT_EQ(rtems_semaphore_delete(50), RTEMS_INVALID_ID);
    // Entry 49 is free in this test.
    EXPECT_EQ(rtems_semaphore_obtain(49, RTEMS_WAIT, 1), RTEMS_INTERNAL_ERROR);
    EXPECT_EQ(rtems_semaphore_release(49), RTEMS_SUCCESSFUL);
    EXPECT_EQ(rtems_semaphore_delete(49), RTEMS_SUCCESSFUL);
}

TEST(SemaphoreDirectives, TimedObtainWaitsAtLeastItsLimit)
{
    Sem s("TIME", 0, RTEMS_COUNTING_SEMAPHORE);
    ASSERT_EQ(s.status, RTEMS_SUCCESSFUL);
    for (uint32_t ticks : {1u, 6u, 50u}) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(rtems_semaphore_obtain(s.id, RTEMS_WAIT, ticks), RTEMS_TIMEOUT);
        const long elapsed = ElapsedMs(start);
        EXPECT_GE(elapsed, static_cast<long>(ticks));
        EXPECT_LT(elapsed, static_cast<long>(ticks) * 10 + 500);
    }
}

TEST(SemaphoreDirectives, NoWaitWithoutTimeOutStillWaitsForARelease)
{
    Sem s("NOWT", 0, RTEMS_COUNTING_SEMAPHORE);
    ASSERT_EQ(s.status, RTEMS_SUCCESSFUL);
    std::atomic<bool> released{false};
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        released = true;
        rtems_semaphore_release(s.id);
    });
    EXPECT_EQ(rtems_semaphore_obtain(s.id, RTEMS_NO_WAIT, RTEMS_NO_TIMEOUT), RTEMS_SUCCESSFUL);
    EXPECT_TRUE(released);
    releaser.join();
}

TEST(SemaphoreDirectives, DeleteEndsAWaitInProgress)
{
    rtems_id id = 99;
    ASSERT_EQ(rtems_semaphore_create(0x44454c57, 0, RTEMS_COUNTING_SEMAPHORE, 0, &id), RTEMS_SUCCESSFUL);
    std::atomic<rtems_status_code> answer{RTEMS_NOT_CONFIGURED};
    std::thread waiter([&] { answer = rtems_semaphore_obtain(id, RTEMS_WAIT, RTEMS_NO_TIMEOUT); });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_EQ(rtems_semaphore_delete(id), RTEMS_SUCCESSFUL);
    waiter.join();
    EXPECT_EQ(answer.load(), RTEMS_INTERNAL_ERROR);
}

TEST(rtemsSemaphore, OwnershipRulesOfCreateDestroyAndAttach)
{
    rtemsSemaphore owner("OWN1", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_BINARY_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(owner.successful());
    EXPECT_TRUE(owner.cOwner);
    EXPECT_STREQ(owner.cNameText, "OWN1");
    EXPECT_EQ(owner.cName, 0x4f574e31u);

    // The first semaphore of this test holds entry 0 and is still refused a second create.
    EXPECT_EQ(owner.cId, 0u);
    EXPECT_EQ(owner.create("OWN2", 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(owner.attach("OWN1", 0), RTEMS_UNSATISFIED);
    EXPECT_EQ(owner.cId, 0u);
    EXPECT_TRUE(owner.cOwner);

    rtemsSemaphore viewer("OWN1", 0);
    EXPECT_TRUE(viewer.successful());
    EXPECT_FALSE(viewer.cOwner);
    EXPECT_EQ(viewer.cId, owner.cId);
    EXPECT_EQ(viewer.create("NEW1", 0, 0, 0, 0, 0, 0, 0), RTEMS_ILLEGAL_ON_SELF);
    EXPECT_EQ(viewer.destroy(), RTEMS_NOT_OWNER_OF_RESOURCE);
    EXPECT_EQ(viewer.cId, owner.cId);

    // The viewer works the owner's semaphore.
    EXPECT_EQ(viewer.obtain(true, 1000), RTEMS_SUCCESSFUL);
    EXPECT_EQ(owner.obtain(true, 1000), RTEMS_TIMEOUT);
    EXPECT_EQ(viewer.release(), RTEMS_SUCCESSFUL);
    EXPECT_EQ(owner.obtain(true, 0), RTEMS_SUCCESSFUL);

    rtemsSemaphore missing("NONE", 0);
    EXPECT_EQ(missing.cLastStatus, RTEMS_INVALID_NAME);
    EXPECT_STREQ(missing.cNameText, "NOID");
    EXPECT_EQ(missing.cName, 0u);

    rtemsSemaphore copy(owner);
    EXPECT_EQ(copy.cLastStatus, RTEMS_NOT_CONFIGURED);
    EXPECT_EQ(copy.cId, owner.cId);
    EXPECT_STREQ(copy.cNameText, "OWN1");
    EXPECT_FALSE(copy.cOwner);

    // Assignment takes the name word and id but keeps the text.
    rtemsSemaphore assigned;
    assigned = owner;
    EXPECT_EQ(assigned.cId, owner.cId);
    EXPECT_EQ(assigned.cName, owner.cName);
    EXPECT_STREQ(assigned.cNameText, "NOID");

    EXPECT_EQ(owner.destroy(), RTEMS_SUCCESSFUL);
    EXPECT_STREQ(owner.cNameText, "NOID");
    EXPECT_FALSE(owner.cOwner);
    EXPECT_EQ(owner.destroy(), RTEMS_NOT_OWNER_OF_RESOURCE);
    rtems_id id = 99;
    EXPECT_EQ(rtems_semaphore_ident(0x4f574e31, 0, &id), RTEMS_INVALID_NAME);
}

TEST(rtemsSemaphore, DestructorDeletesWhatItCreated)
{
    {
        rtemsSemaphore scoped("SCOP", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
        ASSERT_TRUE(scoped.successful());
    }
    rtems_id id = 99;
    EXPECT_EQ(rtems_semaphore_ident(0x53434f50, 0, &id), RTEMS_INVALID_NAME);
}

TEST(rtemsSemaphore, ObtainRoundsMicrosecondsToTicks)
{
    rtemsSemaphore s("RND1", RTEMS_LOCAL, 0, RTEMS_FIFO, RTEMS_COUNTING_SEMAPHORE, 0, 0, 0);
    ASSERT_TRUE(s.successful());
    for (uint32_t micros : {1u, 1999u, 20000u}) {
        const auto start = SteadyClock::now();
        EXPECT_EQ(s.obtain(true, micros), RTEMS_TIMEOUT);
        EXPECT_EQ(s.cLastStatus, RTEMS_TIMEOUT);
        const long elapsed = ElapsedMs(start);
        EXPECT_GE(elapsed, static_cast<long>(rtemsStatusCode::MicrosecondsToTicks(micros)));
        EXPECT_LT(elapsed, 1000);
    }
}
