// The hive's lock against other processes: another account cannot take it, readers never wait
// for it, and a writer waits for it only until a deadline, then says which file is held.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <future>
#include <memory>
#include <string>

#include "Platform/Registry/Hive.h"
#include "Platform/Registry/Registry.h"
#include "tests/Platform/Registry/TestSupport.h"

namespace kv::registry {
namespace {

using namespace std::chrono_literals;
using test::kUnprivilegedId;
using test::UserReachableTempFolder;

// How long anything that must not wait for the holder may take.
constexpr auto kPrompt = 3s;

// Another process that tries to take the lock file's exclusive lock the way any account that can
// open it may: opened for reading, flock. It keeps what it got until it is destroyed.
class LockHolder {
public:
    // The constructor returns only once the child has tried the lock. The child writes its result
    // and closes the report pipe, and the read loop below ends at that end of file. The child then
    // blocks on the release pipe, keeping its descriptor and any lock it took.
    LockHolder(const std::filesystem::path& lockFile, bool asOtherUser) {
        int report[2], release[2];
        if (::pipe(report) != 0 || ::pipe(release) != 0) throw std::runtime_error("pipe failed");
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(report[0]);
            ::close(release[1]);
            std::string result;
            // setgid comes before setuid because once the process has given up root it can no
            // longer change its group.
            if (asOtherUser && (::setgid(kUnprivilegedId) != 0 || ::setuid(kUnprivilegedId) != 0)) {
                result = "cannot become the other user";
            } else if (int fd = ::open(lockFile.c_str(), O_RDONLY | O_CLOEXEC); fd < 0) {
                result = std::string("cannot open it: ") + std::strerror(errno);
            } else {
                // LOCK_NB makes a held lock fail at once with the errno text, so the constructor
                // never waits on the test's own holder.
                result = ::flock(fd, LOCK_EX | LOCK_NB) == 0 ? "held" : std::string("cannot lock it: ") + std::strerror(errno);
            }
            (void)!::write(report[1], result.data(), result.size());
            ::close(report[1]);
            char c;
            (void)!::read(release[0], &c, 1);  // until the test lets go
            ::_exit(0);
        }
        ::close(report[1]);
        ::close(release[0]);
        // The only write end of the release pipe left open. Closing it gives the child end of
        // file, and the child exits, dropping the lock with its descriptors.
        release_ = release[1];
        char buffer[256];
        ssize_t n;
        while ((n = ::read(report[0], buffer, sizeof buffer)) > 0) state_.append(buffer, static_cast<std::size_t>(n));
        ::close(report[0]);
    }
    // Closing before waiting is required; otherwise the child never leaves its read and waitpid
    // blocks forever.
    ~LockHolder() {
        ::close(release_);
        ::waitpid(pid_, nullptr, 0);
    }
    // A copy would close release_ and reap the child a second time.
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // "held", or why the process could not take the lock.
    const std::string& State() const { return state_; }

private:
    pid_t pid_ = -1;
    int release_ = -1;
    std::string state_;
};

// Runs work on another thread; when it has not finished within kPrompt the holder lets go
// first, so that a test of a hanging wait fails instead of hanging.
template <typename Work>
bool FinishesPromptly(Work work, std::unique_ptr<LockHolder>& holder) {
    auto done = std::async(std::launch::async, work);
    const bool prompt = done.wait_for(kPrompt) == std::future_status::ready;
    // Releasing the holder unblocks work that waits on the lock, so get() returns instead of
    // hanging. get() also rethrows anything the work threw.
    if (!prompt) holder.reset();
    done.get();
    return prompt;
}

class HiveLockTest : public ::testing::Test {
protected:
    // Writing K\v = "1" creates the hive. The tests that stat lockFile_ expect this first write to
    // have made that file as well.
    void SetUp() override {
        ::setenv("KESTROVIA_REGISTRY_USER", hiveFile_.c_str(), 1);
        TRegistry reg(Root::CurrentUser);
        ASSERT_TRUE(reg.OpenKey("\\K", true));
        reg.WriteString("v", "1");
    }

    // The folder has to be reachable by kUnprivilegedId, so that the holder running as that user
    // can get as far as the lock file.
    UserReachableTempFolder dir_;
    std::filesystem::path hiveFile_ = dir_.Path() / "user.reg";
    std::filesystem::path lockFile_ = dir_.Path() / "user.reg.lock";
};

TEST_F(HiveLockTest, AnotherUserCannotHoldItAndNobodyWaitsForThem) {
    // Only root can setuid to a second account.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second local user";
    if (const std::string why = test::WhyUserCannotReach(dir_.Path()); !why.empty()) GTEST_SKIP() << why;
    struct stat st {};
    ASSERT_EQ(::stat(lockFile_.c_str(), &st), 0);
    // Any group or other permission bit would let another account open the file and flock it.
    EXPECT_EQ(st.st_mode & 077, 0u) << "the lock file is the owner's alone";

    auto other = std::make_unique<LockHolder>(lockFile_, true);
    EXPECT_NE(other->State(), "held") << "another user took the hive's lock";
    EXPECT_TRUE(FinishesPromptly(
        [] {
            TRegistry reg(Root::CurrentUser);
            ASSERT_TRUE(reg.OpenKey("\\K", false));
            EXPECT_EQ(reg.ReadString("v"), "1");
            reg.WriteString("w", "2");
        },
        other))
        << "the owner's programs waited for another user's lock";
}

TEST_F(HiveLockTest, ALockFileAnEarlierVersionLeftOpenIsReplacedAndAnotherUsersHoldIsVoid) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to act as a second local user";
    if (const std::string why = test::WhyUserCannotReach(dir_.Path()); !why.empty()) GTEST_SKIP() << why;
    // Mode 0644 lets the other account open the file, so it really takes the lock.
    ASSERT_EQ(::chmod(lockFile_.c_str(), 0644), 0);
    auto other = std::make_unique<LockHolder>(lockFile_, true);
    ASSERT_EQ(other->State(), "held") << "the old mode let another user open it";

    EXPECT_TRUE(FinishesPromptly(
        [] {
            TRegistry reg(Root::CurrentUser);
            ASSERT_TRUE(reg.OpenKey("\\K", true));
            reg.WriteString("w", "2");
        },
        other))
        << "the owner's programs waited for another user's lock";
    struct stat st {};
    ASSERT_EQ(::stat(lockFile_.c_str(), &st), 0);
    // Masking with 07777 also covers the setuid, setgid and sticky bits, so the mode must be
    // exactly 0600 after the owner's write.
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_EQ(reg.ReadString("w"), "2");
}

TEST_F(HiveLockTest, ReadersGoOnAndAWriterGivesUpAtTheDeadlineNamingTheFile) {
    auto holder = std::make_unique<LockHolder>(lockFile_, false);
    ASSERT_EQ(holder->State(), "held");

    EXPECT_TRUE(FinishesPromptly(
        [] {
            TRegistry reg(Root::CurrentUser);
            ASSERT_TRUE(reg.OpenKey("\\K", false));
            EXPECT_EQ(reg.ReadString("v"), "1");
        },
        holder))
        << "a reader waited for the lock";

    // Far below kPrompt (3s), so a writer that honours the deadline finishes before
    // FinishesPromptly gives up on it.
    constexpr auto kDeadline = 300ms;
    Hive hive(hiveFile_, Root::CurrentUser, kDeadline);
    std::string error;
    std::chrono::steady_clock::duration waited{};
    EXPECT_TRUE(FinishesPromptly(
        [&] {
            const auto start = std::chrono::steady_clock::now();
            try {
                // The bytes 2, 0, 0, 0 read back as integer 2 at the end of the test.
                hive.Update([](RegKey& root) { return root.AddSubkey(u"K").SetValue(u"w", RawValue{4, {2, 0, 0, 0}}); });
            } catch (const RegistryError& e) {
                error = e.what();
            }
            waited = std::chrono::steady_clock::now() - start;
        },
        holder))
        << "a writer waited past its deadline";
    // At least the deadline shows the writer waited for the lock rather than failing on the first
    // try.
    EXPECT_GE(waited, kDeadline);
    // Both paths must appear in quotes in the error: the lock file and the hive it guards.
    EXPECT_NE(error.find("\"" + lockFile_.string() + "\""), std::string::npos) << error;
    EXPECT_NE(error.find("\"" + hiveFile_.string() + "\""), std::string::npos) << error;

    // The holder's destructor has reaped the child, so the lock is free and the same Hive must now
    // succeed.
    holder.reset();
    hive.Update([](RegKey& root) { return root.AddSubkey(u"K").SetValue(u"w", RawValue{4, {2, 0, 0, 0}}); });
    TRegistry reg(Root::CurrentUser);
    ASSERT_TRUE(reg.OpenKey("\\K", false));
    EXPECT_EQ(reg.ReadInteger("w"), 2) << "once free, the lock is taken";
}

}  // namespace
}  // namespace kv::registry
