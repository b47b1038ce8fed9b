// The outputs of a run: every file made through a RunOutputs is written under a hidden
// temporary name beside its final name and moved there by the commit, without ever
// replacing a file; a run that ends without its commit (an exception, a signal) removes
// every temporary.
#include <gtest/gtest.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "recio/binfile.hpp"
#include "recio/error.hpp"
#include "recio/file.hpp"
#include "recio/run_signals.hpp"
#include "tests/engine/test_util.hpp"

namespace {

namespace fs = std::filesystem;

struct Folder {
    std::string dir;
    Folder() {
        char tmpl[] = "/tmp/runout_XXXXXX";
        dir = mkdtemp(tmpl);
    }
    ~Folder() { fs::remove_all(dir); }
    std::string path(const std::string& name) const { return dir + "/" + name; }
    // Every entry of the folder, hidden ones too, with its contents.
    std::map<std::string, std::string> listing() const {
        std::map<std::string, std::string> m;
        for (const auto& e : fs::directory_iterator(dir))
            m[e.path().filename().string()] = testutil::read_file(e.path().string());
        return m;
    }
};

// One output of each kind of writer: text stream, FILE, sequential records, direct rows.
void write_four(const std::string& dir, recio::RunOutputs& outputs) {
    const auto path = [&](const char* name) { return dir + "/" + name; };
    recio::OutputFile text(outputs, path("a.txt"));
    ASSERT_TRUE(text.ok());
    text.stream() << "text\n";
    ASSERT_TRUE(text.close());
    recio::OutputStream raw = outputs.create(path("b.txt"));
    ASSERT_TRUE(raw);
    std::fputs("raw\n", raw.get());
    ASSERT_TRUE(raw.close());
    recio::SeqWriter seq(outputs, path("c.seq"));
    ASSERT_TRUE(seq.ok());
    seq.write("ab", 2);
    ASSERT_TRUE(seq.close());
    recio::DirectFile rows(outputs, path("d.grd"), 2);
    ASSERT_TRUE(rows.ok());
    rows.write(2, "yz");
    rows.write(1, "wx");
    ASSERT_TRUE(rows.close());
}

const std::map<std::string, std::string> kFour = {
    {"a.txt", "text\n"}, {"b.txt", "raw\n"}, {"c.seq", std::string("\2\0\0\0ab\2\0\0\0", 10)}, {"d.grd", "wxyz"}};

// How a run ends: normally, by an exception, or after someone else made a final name.
TEST(RunOutputs, EndOfRun) {
    struct Case {
        const char* what;
        std::function<void(const Folder&)> during;  // after the outputs are written
        std::map<std::string, std::string> after;   // the folder, hidden files too
        std::string message;                        // the Fatal at the end, or empty
    };
    const auto intruder = [](const char* name) {
        return [name](const Folder& f) { std::ofstream(f.path(name)) << "theirs\n"; };
    };
    const Case cases[] = {
        {"a normal end moves every output into place", [](const Folder&) {}, kFour, ""},
        {"an exception removes every temporary", [](const Folder&) { throw recio::Fatal("LATE FAILURE"); }, {},
         "LATE FAILURE"},
        // The outputs moved before the one in the way are taken back: no visible file
        // of the failed run stays, and the other file is never replaced.
        {"a final name made meanwhile (last output)", intruder("d.grd"), {{"d.grd", "theirs\n"}},
         "RUN - OUTPUT FILE ALREADY EXISTS: d.grd"},
        {"a final name made meanwhile (first output)", intruder("a.txt"), {{"a.txt", "theirs\n"}},
         "RUN - OUTPUT FILE ALREADY EXISTS: a.txt"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        std::string message;
        try {
            recio::RunOutputs outputs("RUN");
            write_four(f.dir, outputs);
            // While the run lasts, only hidden temporaries lie in the folder.
            const auto during = f.listing();
            EXPECT_EQ(during.size(), 4u);
            for (const auto& [name, text] : during) EXPECT_EQ(name[0], '.') << name;
            c.during(f);
            outputs.commit();
        } catch (const recio::Fatal& e) {
            message = e.what();
        }
        const std::string prefix = f.dir + "/";
        if (message.find(prefix) != std::string::npos)
            message.erase(message.find(prefix), prefix.size());
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(f.listing(), c.after);
    }
}

// During a run a pending output counts as existing under its final name: it is not
// created twice, however the name is spelled (through a link to its folder too), and what
// was written can be read back from it.
TEST(RunOutputs, PendingOutputsAreKnownByTheirFinalNames) {
    Folder f;
    fs::create_directory_symlink(f.dir, f.path("here"));
    recio::RunOutputs outputs;
    recio::OutputStream h = outputs.create(f.path("g.hdr"));
    ASSERT_TRUE(h);
    std::fputs("NCOLS 7\n", h.get());
    ASSERT_TRUE(h.close());
    EXPECT_TRUE(outputs.exists(f.path("g.hdr")));
    EXPECT_FALSE(recio::file_exists(f.path("g.hdr")));  // not yet under its name
    for (const std::string& name : {f.path("g.hdr"), f.dir + "/./g.hdr", f.path("here/g.hdr")}) {
        EXPECT_TRUE(outputs.holds(name)) << name;
        EXPECT_FALSE(outputs.create(name)) << name;
        EXPECT_EQ(outputs.reserve(name), recio::Reservation::exists) << name;
    }
    std::FILE* back = outputs.read_back(f.path("g.hdr"));
    ASSERT_NE(back, nullptr);
    char line[16] = {};
    EXPECT_NE(std::fgets(line, sizeof line, back), nullptr);
    std::fclose(back);
    EXPECT_STREQ(line, "NCOLS 7\n");
    EXPECT_EQ(outputs.read_back(f.path("other")), nullptr);
    EXPECT_FALSE(outputs.exists(f.path("other")));
    EXPECT_FALSE(outputs.holds(f.path("here/other")));
}

// A final name that exists before the output is created fails the creation, as without
// a run; nothing is left.
TEST(RunOutputs, ExistingNameFailsTheCreation) {
    Folder f;
    std::ofstream(f.path("old.txt")) << "old\n";
    {
        recio::RunOutputs outputs;
        recio::OutputFile file(outputs, f.path("old.txt"));
        EXPECT_FALSE(file.ok());
        recio::SeqWriter seq(outputs, f.path("old.txt"));
        EXPECT_FALSE(seq.ok());
    }
    EXPECT_EQ(f.listing(), (std::map<std::string, std::string>{{"old.txt", "old\n"}}));
}

// Outputs get the mode a newly created file gets: 0666 less the umask.
TEST(RunOutputs, ModeFollowsTheUmask) {
    for (const mode_t mask : {mode_t(022), mode_t(027), mode_t(0)}) {
        Folder f;
        const mode_t old = ::umask(mask);
        {
            recio::RunOutputs outputs;
            recio::OutputFile file(outputs, f.path("m.txt"));
            ASSERT_TRUE(file.ok());
            ASSERT_TRUE(file.close());
            outputs.commit();
        }
        ::umask(old);
        struct stat st;
        ASSERT_EQ(::stat(f.path("m.txt").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << std::oct << mask;
    }
}

// A run that ends without its commit keeps nothing, and its end never throws: the
// destructor only cleans up, even with a final name taken meanwhile.
TEST(RunOutputs, NoCommitNoOutputs) {
    Folder f;
    {
        recio::RunOutputs outputs;
        write_four(f.dir, outputs);
        std::ofstream(f.path("a.txt")) << "theirs\n";
    }
    EXPECT_EQ(f.listing(), (std::map<std::string, std::string>{{"a.txt", "theirs\n"}}));
}

// An output reserved when its name is answered: the temporary is made at once, so that a
// name that cannot be made is known before any work; the later creation opens that very
// temporary; an output reserved but never written leaves nothing.
TEST(RunOutputs, ReservedOutputs) {
    Folder f;
    fs::create_directory(f.path("ro"));
    fs::permissions(f.path("ro"), fs::perms::owner_read | fs::perms::owner_exec);
    std::ofstream(f.path("old.txt")) << "old\n";
    const bool root = ::geteuid() == 0;  // root writes into any folder
    struct Case {
        std::string name;
        recio::Reservation want;
    } cases[] = {
        {f.path("new.txt"), recio::Reservation::made},
        {f.path("unused.txt"), recio::Reservation::made},
        {f.path("old.txt"), recio::Reservation::exists},
        {f.dir + "/./new.txt", recio::Reservation::exists},  // reserved already
        {f.path("nodir/x.txt"), recio::Reservation::failed},
        {f.path("ro/x.txt"), root ? recio::Reservation::made : recio::Reservation::failed},
    };
    {
        recio::RunOutputs outputs;
        for (const Case& c : cases) EXPECT_EQ(outputs.reserve(c.name), c.want) << c.name;
        // Two hidden temporaries beside old.txt and the folder ro.
        EXPECT_EQ(f.listing().size(), 4u);
        recio::OutputStream file = outputs.create(f.path("new.txt"));
        ASSERT_TRUE(file);
        std::fputs("mine\n", file.get());
        ASSERT_TRUE(file.close());
        EXPECT_EQ(f.listing().size(), 4u);  // no second temporary
        EXPECT_FALSE(outputs.create(f.path("new.txt")));
        outputs.commit();
    }
    fs::permissions(f.path("ro"), fs::perms::owner_all);
    std::map<std::string, std::string> want{{"new.txt", "mine\n"}, {"old.txt", "old\n"}};
    auto got = f.listing();
    got.erase("ro");
    EXPECT_EQ(got, want);
    EXPECT_TRUE(fs::is_empty(f.path("ro")));

    // The message of a name that cannot be made names the file.
    recio::RunOutputs outputs;
    try {
        outputs.reserve_or_fail(f.path("nodir/x.txt"), "EXISTS", "CANNOT CREATE");
        ADD_FAILURE() << "no failure";
    } catch (const recio::Fatal& e) {
        EXPECT_EQ(std::string(e.what()), "CANNOT CREATE: " + f.path("nodir/x.txt"));
    }
}

// In a child process about to start a run: gives each run signal ignored when the process
// started (SIGHUP under nohup), which the registry rightly leaves ignored, the handler the
// registry gave the others, so that the test of that signal tests it. False when the
// registry handles none (every one was ignored or handled at start).
bool handle_signals_ignored_at_start() {
    { recio::RunOutputs installs_the_handlers; }
    struct sigaction handled {};
    bool found = false;
    for (const int sig : recio::kRunSignals) {
        struct sigaction sa {};
        ::sigaction(sig, nullptr, &sa);
        if (sa.sa_handler != SIG_IGN && sa.sa_handler != SIG_DFL && !(sa.sa_flags & SA_SIGINFO)) {
            handled = sa;
            found = true;
        }
    }
    if (!found) return false;
    for (const int sig : recio::kRunSignals) {
        struct sigaction sa {};
        ::sigaction(sig, nullptr, &sa);
        if (sa.sa_handler == SIG_IGN) ::sigaction(sig, &handled, nullptr);
    }
    // Nor is any of them blocked by an earlier run's commit in this thread.
    const sigset_t set = recio::run_signal_set();
    ::pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
    return true;
}

// Runs `child` in a child process (its status 2: the registry handles no run signal here)
// and returns the child's wait status.
int in_child(const std::function<void()>& child) {
    const pid_t pid = ::fork();
    if (pid < 0) return -1;
    if (pid == 0) {
        if (!handle_signals_ignored_at_start()) ::_exit(2);
        child();
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return status;
}

// Every signal that ends a run from outside removes its temporaries, and the process ends
// with the signal's own status. The run is a child process that signals itself with its
// outputs half written.
TEST(RunOutputs, SignalRemovesTemporaries) {
    for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGQUIT, SIGXFSZ, SIGXCPU, SIGALRM, SIGUSR1, SIGUSR2,
                          SIGVTALRM, SIGPROF}) {
        SCOPED_TRACE(sig);
        Folder f;
        const int status = in_child([&] {
            recio::RunOutputs outputs;
            outputs.reserve(f.path("reserved.txt"));
            recio::OutputFile text(outputs, f.path("a.txt"));
            text.stream() << "half";
            recio::OutputStream raw = outputs.create(f.path("b.txt"));
            std::fputs("half", raw.get());
            std::fflush(raw.get());
            ::raise(sig);  // ends the process
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "every run signal was ignored at start";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status;
        EXPECT_TRUE(f.listing().empty());
    }
}

// A run of more outputs than one block of the handler's table (256 names; each output
// takes two, its temporary's and its final name): a signal removes every temporary, in
// one folder and in another.
TEST(RunOutputs, SignalRemovesTheTemporariesOfHundredsOfOutputs) {
    constexpr int kOutputs = 600;
    Folder f, g;
    const int status = in_child([&] {
        recio::RunOutputs outputs;
        for (int k = 0; k < kOutputs; ++k) {
            const std::string name = (k % 2 ? g : f).path(std::to_string(k) + ".out");
            if (outputs.reserve(name) != recio::Reservation::made) ::_exit(3);
            if (k % 3 == 0) {
                recio::OutputStream s = outputs.create(name);
                std::fputs("half", s.get());
                s.close();
            }
        }
        ::raise(SIGTERM);
    });
    if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "every run signal was ignored at start";
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << status;
    EXPECT_TRUE(f.listing().empty()) << f.listing().size();
    EXPECT_TRUE(g.listing().empty()) << g.listing().size();
}

// A writer's buffer is dropped, not written, when its writer is destroyed by an exception
// that fails the run: under a file size limit of 0 a write would end the process by
// SIGXFSZ (the registry's handler: status SIGXFSZ, no message); instead the exception
// reaches its handler and nothing is left. The run is a child process.
TEST(RunOutputs, AFailingRunWritesNoBufferedBytes) {
    struct Case {
        const char* what;
        std::function<void(recio::RunOutputs&, const std::string&)> write;  // then throws
    } cases[] = {
        {"text stream",
         [](recio::RunOutputs& outputs, const std::string& name) {
             recio::OutputFile text(outputs, name);
             text.stream() << "buffered";
             throw recio::Fatal("LATE FAILURE");
         }},
        {"stdio stream",
         [](recio::RunOutputs& outputs, const std::string& name) {
             recio::OutputStream raw = outputs.create(name);
             std::fputs("buffered", raw.get());
             throw recio::Fatal("LATE FAILURE");
         }},
        {"sequential records",
         [](recio::RunOutputs& outputs, const std::string& name) {
             recio::SeqWriter seq(outputs, name);
             seq.write("ab", 2);
             throw recio::Fatal("LATE FAILURE");
         }},
        {"direct rows",
         [](recio::RunOutputs& outputs, const std::string& name) {
             recio::DirectFile rows(outputs, name, 2);
             rows.write(1, "ab");
             throw recio::Fatal("LATE FAILURE");
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        const int status = in_child([&] {
            const struct rlimit none {0, 0};
            if (::setrlimit(RLIMIT_FSIZE, &none) != 0) ::_exit(4);
            try {
                recio::RunOutputs outputs;
                c.write(outputs, f.path("out"));
            } catch (const recio::Fatal&) {
                ::_exit(3);
            }
        });
        if (WIFEXITED(status) && WEXITSTATUS(status) == 2) GTEST_SKIP() << "every run signal was ignored at start";
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 3) << status;
        EXPECT_TRUE(f.listing().empty());
    }
}

// An output whose writer dropped its buffer in an exception's unwinding is not whole: a run
// that catches the exception and goes on to its commit fails there, and leaves nothing.
TEST(RunOutputs, AnOutputDroppedByAnExceptionIsNeverCommitted) {
    Folder f;
    std::string message;
    try {
        recio::RunOutputs outputs("RUN");
        try {
            recio::OutputFile text(outputs, f.path("a.txt"));
            text.stream() << "lost";
            throw std::runtime_error("caught");
        } catch (const std::runtime_error&) {
        }
        outputs.commit();
    } catch (const recio::Fatal& e) {
        message = e.what();
    }
    EXPECT_EQ(message, "RUN - ERROR WRITING OUTPUT FILE: " + f.path("a.txt"));
    EXPECT_TRUE(f.listing().empty());
}

// The signals that end a run are held from just before the last rename to the exit: after
// commit() the calling thread blocks every one of them, so that a signal then cannot take
// away a finished run. The next run gives the thread its mask back.
TEST(RunOutputs, CommitHoldsTheSignalsThatEndARun) {
    const auto blocked = [] {
        sigset_t mask;
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
        std::vector<int> held;
        for (const int sig : recio::kRunSignals)
            if (sigismember(&mask, sig)) held.push_back(sig);
        return held;
    };
    // An earlier test's committed run holds them in this thread to the end of the process;
    // a new run gives them back.
    { recio::RunOutputs earlier; }
    const sigset_t set = recio::run_signal_set();
    sigset_t before;
    ASSERT_EQ(pthread_sigmask(SIG_UNBLOCK, &set, &before), 0);
    ASSERT_TRUE(blocked().empty());
    Folder f;
    {
        recio::RunOutputs outputs("RUN");
        write_four(f.dir, outputs);
        EXPECT_TRUE(blocked().empty());  // not while the run works
        outputs.commit();
        EXPECT_EQ(blocked(), std::vector<int>(std::begin(recio::kRunSignals), std::end(recio::kRunSignals)));
    }
    EXPECT_EQ(f.listing(), kFour);
    recio::RunOutputs next;
    EXPECT_TRUE(blocked().empty());
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

// The folder of the outputs moved away, or another folder put under its name, during the
// run: the commit ends the run with the moving message and removes every temporary from the
// folder it made them in, so that nothing is left in either folder and no output lands in
// a folder the user did not name.
TEST(RunOutputs, FolderMovedOrReplacedDuringTheRun) {
    struct Case {
        const char* what;
        const char* other;  // a folder put under the outputs' folder's name, or none
    } cases[] = {{"moved, an empty folder made under its name", nullptr}, {"replaced by another folder", "other"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Folder f;
        fs::create_directory(f.path("D"));
        if (c.other) {
            fs::create_directory(f.path(c.other));
            std::ofstream(f.path(std::string(c.other) + "/keep.txt")) << "keep\n";
        }
        Folder sub;  // outputs in a second folder, left in place, are taken back as well
        std::string message;
        try {
            recio::RunOutputs outputs("RUN");
            recio::OutputFile first(outputs, sub.path("first.txt"));
            ASSERT_TRUE(first.ok());
            ASSERT_TRUE(first.close());
            write_four(f.path("D"), outputs);
            fs::rename(f.path("D"), f.path("D2"));
            if (c.other) fs::rename(f.path(c.other), f.path("D"));
            else fs::create_directory(f.path("D"));
            outputs.commit();
        } catch (const recio::Fatal& e) {
            message = e.what();
        }
        EXPECT_EQ(message, "RUN - ERROR MOVING OUTPUT FILE INTO PLACE: " + f.path("D/a.txt"));
        EXPECT_TRUE(sub.listing().empty());
        EXPECT_TRUE(fs::is_empty(f.path("D2")));
        std::map<std::string, std::string> in_d;
        for (const auto& e : fs::directory_iterator(f.path("D")))
            in_d[e.path().filename().string()] = testutil::read_file(e.path().string());
        std::map<std::string, std::string> want;
        if (c.other) want["keep.txt"] = "keep\n";
        EXPECT_EQ(in_d, want);
    }
}

// A symbolic link, dangling or not, is a name taken: no output is made under it, and its
// target (made or not) is never written.
TEST(RunOutputs, ALinkUnderAnOutputsNameExists) {
    Folder f;
    fs::create_symlink(f.path("nowhere"), f.path("dangling"));
    std::ofstream(f.path("target")) << "target\n";
    fs::create_symlink(f.path("target"), f.path("link"));
    recio::RunOutputs outputs("RUN");
    for (const char* name : {"dangling", "link"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(recio::file_exists(f.path(name)));
        EXPECT_TRUE(outputs.exists(f.path(name)));
        EXPECT_EQ(outputs.reserve(f.path(name)), recio::Reservation::exists);
        EXPECT_FALSE(outputs.create(f.path(name)));
        EXPECT_FALSE(recio::outside_run().create(f.path(name)));
    }
    outputs.commit();
    EXPECT_FALSE(fs::exists(f.path("nowhere")));
    EXPECT_EQ(testutil::read_file(f.path("target")), "target\n");
}

// An existing regular file is opened for reading; a FIFO (which would block a plain open
// until a writer comes), a folder and a symbolic link are refused at once.
TEST(OpenRegular, OnlyRegularFiles) {
    Folder f;
    std::ofstream(f.path("plain")) << "text\n";
    ASSERT_EQ(::mkfifo(f.path("fifo").c_str(), 0600), 0);
    fs::create_directory(f.path("dir"));
    fs::create_symlink(f.path("plain"), f.path("link"));
    auto open = std::async(std::launch::async, [&] {
        std::map<std::string, bool> opened;
        for (const char* name : {"plain", "fifo", "dir", "link", "missing"}) {
            std::FILE* file = recio::open_regular(f.path(name));
            opened[name] = file != nullptr;
            if (file) std::fclose(file);
        }
        return opened;
    });
    ASSERT_EQ(open.wait_for(std::chrono::seconds(20)), std::future_status::ready) << "blocked on the FIFO";
    const std::map<std::string, bool> want{
        {"plain", true}, {"fifo", false}, {"dir", false}, {"link", false}, {"missing", false}};
    EXPECT_EQ(open.get(), want);
}

// A message about a named file carries the name after a colon; a blank name adds nothing.
TEST(Fatal, NamesTheFile) {
    EXPECT_STREQ(recio::Fatal("GETFILB - OUTPUT FILE ALREADY EXISTS", "s.cof").what(),
                 "GETFILB - OUTPUT FILE ALREADY EXISTS: s.cof");
    EXPECT_STREQ(recio::Fatal("KNOPUT - ERROR OPENING NEW KNOT FILE", "").what(), "KNOPUT - ERROR OPENING NEW KNOT FILE");
}

}  // namespace
