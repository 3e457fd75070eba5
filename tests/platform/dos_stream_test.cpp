// DOS streams: the text-mode rules on reading and writing, push-back, write
// failures, and the binding of the standard streams to descriptors 0 and 1.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "dos.h"
#include "dos_test_support.h"

using namespace dostest;

namespace {

// Reads a whole stream byte by byte.
std::string drain_getc(dos::Stream* s) {
    std::string out;
    // getc returns an int so that EOF stays distinct from the byte 0xFF; each byte is cast back to
    // char.
    for (int c; (c = dos::getc(s)) != EOF;) out += static_cast<char>(c);
    return out;
}

// Reads a whole stream through the bulk view, taking odd-sized bites.
std::string drain_bulk(dos::Stream* s) {
    std::string out;
    for (;;) {
        // The view holds bytes already decoded into the stream's buffer, and an empty view means
        // the input has ended.
        auto b = dos::buffered(s);
        if (b.empty()) return out;
        // Taking at most 1000 bytes and consuming exactly that many makes the next view start in
        // mid-buffer, which checks that consume advances by the right count.
        std::size_t take = std::min<std::size_t>(b.size(), 1000);
        out.append(b.data(), take);
        dos::consume(s, take);
    }
}

std::string drain_fread(dos::Stream* s) {
    std::string out;
    // An odd buffer size of 777 keeps the reads out of step with the stream's own blocks; the loop
    // ends when fread returns 0 items.
    char buf[777];
    for (std::size_t n; (n = dos::fread(buf, 1, sizeof buf, s)) > 0;) out.append(buf, n);
    return out;
}

// What a DOS text read makes of raw bytes, written the slow, obvious way.
std::string text_reference(const std::string& raw) {
    std::string out;
    for (char c : raw) {
        // A Ctrl-Z byte ends the text, and every CR is dropped, lone ones too, so "a\rb" gives
        // "ab".
        if (c == 0x1A) break;
        if (c != '\r') out += c;
    }
    return out;
}

// Opens the file, drains it with the given function, and checks that no error is flagged and that
// fclose succeeds; a null stream gives an empty string after the failed expectation.
std::string read_file(const std::string& path, const char* mode, std::string (*drain)(dos::Stream*)) {
    dos::Stream* s = dos::fopen(path.c_str(), mode);
    EXPECT_NE(s, nullptr) << path;
    if (!s) return {};
    std::string out = drain(s);
    EXPECT_EQ(dos::ferror(s), 0);
    EXPECT_EQ(dos::fclose(s), 0);
    return out;
}

TEST(DosStreamRead, TextAndBinaryModes) {
    struct Case {
        std::string raw;
        const char* mode;
        std::string expected;
    };
    // The NUL case shows that byte 0 passes through text mode unchanged; "rb" keeps CR and Ctrl-Z
    // as they are.
    const Case cases[] = {
        {"a\r\nb\r\n", "rt", "a\nb\n"},
        {"a\r\nb\r\n", "r", "a\nb\n"}, // no letter: text
        {"\r\r\rx\r", "rt", "x"},
        {"a\rb", "rt", "ab"}, // a lone CR just disappears
        {"ab\x1a"
         "cd\r\nef",
         "rt", "ab"},
        {"\x1a"
         "abc",
         "rt", ""},
        {"", "rt", ""},
        {std::string("a\0b\r\n", 5), "rt", std::string("a\0b\n", 4)},
        {"a\r\nb\x1a"
         "c",
         "rb",
         "a\r\nb\x1a"
         "c"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        write_all(dir.file("f"), c.raw);
        // Every raw file is read with getc, with the bulk view and with fread, so the three must
        // agree on the text rules.
        for (auto drain : {drain_getc, drain_bulk, drain_fread})
            EXPECT_EQ(read_file(dir.file("f"), c.mode, drain), c.expected) << "mode " << c.mode << " raw " << c.raw;
    }
}

TEST(DosStreamRead, LargeFileMatchesReferenceAcrossBlocks) {
    // CRs at every distance from the block edges, and a Ctrl-Z near the end:
    // whatever size the blocks are, some CR sits on an edge.
    std::string raw;
    for (int i = 0; raw.size() < 600000; ++i) {
        // Run lengths cycle through 0 to 96 and line ends through CR LF, lone CR and CR CR LF
        // until 600000 bytes; for example i = 4 adds four x and a lone CR.
        raw.append(static_cast<std::size_t>(i % 97), 'x');
        raw += (i % 3 == 0) ? "\r\n" : (i % 3 == 1 ? "\r" : "\r\r\n");
    }
    // Text mode stops at this Ctrl-Z, so "ignored" and its CR LF appear only in the binary read.
    raw += "tail\x1a"
           "ignored\r\n";
    TempDir dir;
    write_all(dir.file("big"), raw);
    std::string expected = text_reference(raw);
    EXPECT_EQ(read_file(dir.file("big"), "rt", drain_getc), expected);
    EXPECT_EQ(read_file(dir.file("big"), "rt", drain_bulk), expected);
    // A binary read must return the raw bytes unchanged, CRs and Ctrl-Z included.
    EXPECT_EQ(read_file(dir.file("big"), "rb", drain_fread), raw);
}

TEST(DosStreamRead, CtrlZAtEveryPowerOfTwoOffsetEndsInput) {
    TempDir dir;
    // The offsets sit just before, on and just after powers of two, so the Ctrl-Z lands last in a
    // block, first in the next or somewhere between, whatever the block size.
    for (std::size_t at : {4095u, 4096u, 8192u, 65535u, 65536u, 65537u, 131072u}) {
        std::string raw(at, 'q');
        raw += "\x1a"
               "after";
        write_all(dir.file("z"), raw);
        EXPECT_EQ(read_file(dir.file("z"), "rt", drain_bulk), std::string(at, 'q')) << at;
    }
}

// Through a pipe each write arrives as its own read, so the test decides where
// the stream's blocks end.
class PipeStream : public ::testing::Test {
protected:
    // The read end is opened by its /dev/fd name so that it goes through dos::fopen; mode() can be
    // overridden to choose a different mode.
    void SetUp() override {
        ASSERT_EQ(::pipe(fds_), 0);
        std::string name = "/dev/fd/" + std::to_string(fds_[0]);
        s_ = dos::fopen(name.c_str(), mode());
        ASSERT_NE(s_, nullptr);
    }
    void TearDown() override {
        // end_input sets fds_[1] to -1, so a write end already closed is not closed twice.
        if (fds_[1] >= 0) ::close(fds_[1]);
        ::close(fds_[0]);
        dos::fclose(s_);
    }
    virtual const char* mode() const { return "rt"; }
    void feed(const std::string& bytes) {
        // Each feed is a single write, and the assertion fails the test if the pipe takes fewer
        // bytes.
        ASSERT_EQ(::write(fds_[1], bytes.data(), bytes.size()), ssize_t(bytes.size()));
    }
    void end_input() {
        ::close(fds_[1]);
        fds_[1] = -1;
    }
    // With the write end still open, getc on an empty pipe waits, so n must not exceed the bytes
    // that were fed.
    std::string take(int n) {
        std::string out;
        for (int i = 0; i < n; ++i) {
            int c = dos::getc(s_);
            if (c == EOF) break;
            out += static_cast<char>(c);
        }
        return out;
    }

    int fds_[2] = {-1, -1};
    dos::Stream* s_ = nullptr;
};

// The first block ends on a CR; text mode drops it, keeps the LF that opens the next block, and
// "cd\r" plus "\r\n" give "cd\n".
TEST_F(PipeStream, CrSplitFromItsLfByABlockEdge) {
    feed("ab\r");
    EXPECT_EQ(take(2), "ab");
    feed("\ncd\r");
    feed("\r\n");
    end_input();
    EXPECT_EQ(drain_getc(s_), "\ncd\n");
}

TEST_F(PipeStream, CtrlZFirstInALaterBlockEndsInputForGood) {
    feed("abc");
    EXPECT_EQ(take(3), "abc");
    feed("\x1a"
         "def");
    // The Ctrl-Z ends input at once, though "def" came in the same block.
    EXPECT_EQ(dos::getc(s_), EOF);
    feed("more\n"); // nothing after a Ctrl-Z is read, even from later blocks
    end_input();
    EXPECT_EQ(dos::getc(s_), EOF);
    // The bulk view is empty as well, so no path reads past the Ctrl-Z.
    EXPECT_TRUE(dos::buffered(s_).empty());
}

TEST_F(PipeStream, UngetcRightAfterARefill) {
    feed("ab");
    EXPECT_EQ(take(2), "ab");
    feed("cd");
    EXPECT_EQ(dos::getc(s_), 'c'); // the first byte of a new block
    // Both bytes are pushed back on top of the block just read, so the last one pushed comes out
    // first, then 'c' and then 'd'.
    EXPECT_EQ(dos::ungetc('c', s_), 'c');
    EXPECT_EQ(dos::ungetc(0xE4, s_), 0xE4); // a byte >= 0x80 comes back as 0-255
    end_input();
    EXPECT_EQ(dos::getc(s_), 0xE4);
    EXPECT_EQ(drain_getc(s_), "cd");
    // At the end of the input a pushed-back byte is still read once.
    EXPECT_EQ(dos::ungetc('z', s_), 'z');
    EXPECT_EQ(dos::getc(s_), 'z');
    EXPECT_EQ(dos::getc(s_), EOF);
    // ungetc of EOF pushes nothing and reports EOF.
    EXPECT_EQ(dos::ungetc(EOF, s_), EOF);
}

TEST_F(PipeStream, ManyPushBacksBeforeAnyRead) {
    feed("xyz");
    end_input();
    std::string pushed;
    for (int i = 0; i < 200; ++i) {
        char c = static_cast<char>('A' + i % 26);
        // ungetc returns the byte as a value from 0 to 255, hence the mask on a char that may be
        // signed; each push goes in front, so pushed is built by prepending.
        ASSERT_EQ(dos::ungetc(c, s_), c & 0xFF) << i;
        pushed.insert(pushed.begin(), c);
    }
    // All 200 pushed bytes come out, latest first, before the pipe's own "xyz".
    EXPECT_EQ(drain_getc(s_), pushed + "xyz");
}

TEST(DosStreamWrite, TextModeTurnsLfIntoCrLf) {
    struct Case {
        const char* mode;
        std::string written;
        std::string expected;
    };
    // Only LF is expanded: the text's own CR stays, so "x\r\n" becomes "x\r\r\n"; "wb" writes
    // every byte as given.
    const Case cases[] = {
        {"wt", "a\nb\n", "a\r\nb\r\n"},       {"w", "\n\n", "\r\n\r\n"},
        {"wt", "x\r\n", "x\r\r\n"}, // the text's own CR stays
        {"wt", "no line end", "no line end"}, {"wb", "a\nb\r\n\x1a", "a\nb\r\n\x1a"},
    };
    TempDir dir;
    for (const auto& c : cases) {
        dos::Stream* s = dos::fopen((dir.file("out")).c_str(), c.mode);
        ASSERT_NE(s, nullptr);
        // fwrite counts the items taken from the caller, not the longer CR LF output.
        EXPECT_EQ(dos::fwrite(c.written.data(), 1, c.written.size(), s), c.written.size());
        EXPECT_EQ(dos::fclose(s), 0);
        EXPECT_EQ(read_all(dir.file("out")), c.expected) << c.mode;
    }
}

// Lines up to 299 bytes long, each ended by LF, total over 300000 bytes; the expected text has CR
// LF instead.
TEST(DosStreamWrite, LargeTextWriteAndMixedCalls) {
    std::string text, expected;
    for (int i = 0; text.size() < 300000; ++i) {
        std::string line(static_cast<std::size_t>(i % 300), static_cast<char>('a' + i % 26));
        text += line + "\n";
        expected += line + "\r\n";
    }
    TempDir dir;
    dos::Stream* s = dos::fopen((dir.file("big")).c_str(), "wt");
    ASSERT_NE(s, nullptr);
    std::size_t half = text.size() / 2;
    // Half the text goes in one fwrite and the rest byte by byte, and each LF gets its CR
    // whichever call wrote it.
    ASSERT_EQ(dos::fwrite(text.data(), 1, half, s), half); // one large write
    for (std::size_t i = half; i < text.size(); ++i)       // then byte by byte
        ASSERT_EQ(dos::fputc(static_cast<unsigned char>(text[i]), s), static_cast<unsigned char>(text[i]));
    EXPECT_EQ(dos::fputs("end\n", s), 0);
    EXPECT_EQ(dos::fclose(s), 0);
    EXPECT_EQ(read_all(dir.file("big")), expected + "end\r\n");
}

TEST(DosStreamWrite, BinaryRoundTripOfEveryByte) {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    TempDir dir;
    dos::Stream* w = dos::fopen((dir.file("b")).c_str(), "wb");
    ASSERT_NE(w, nullptr);
    // 128 items of 2 bytes each cover all 256 byte values, and fwrite returns the item count.
    EXPECT_EQ(dos::fwrite(all.data(), 2, 128, w), 128u);
    EXPECT_EQ(dos::fclose(w), 0);
    dos::Stream* r = dos::fopen((dir.file("b")).c_str(), "rb");
    ASSERT_NE(r, nullptr);
    char back[300];
    // Only 256 bytes exist, so asking for 150 items of 2 bytes returns 128.
    EXPECT_EQ(dos::fread(back, 2, 150, r), 128u); // short count at the end
    EXPECT_EQ(std::string(back, 256), all);
    EXPECT_EQ(dos::fclose(r), 0);
}

TEST(DosStreamOpen, CreateTruncateAppendAndRefusals) {
    TempDir dir;
    std::string f = dir.file("f");
    // put opens f in the given mode, writes text and closes, so each call sees the file as the
    // previous one left it.
    auto put = [&](const char* mode, const char* text) {
        dos::Stream* s = dos::fopen(f.c_str(), mode);
        ASSERT_NE(s, nullptr) << mode;
        dos::fputs(text, s);
        EXPECT_EQ(dos::fclose(s), 0);
    };
    put("w", "first\n");
    EXPECT_EQ(read_all(f), "first\r\n");
    put("at", "second\n");
    EXPECT_EQ(read_all(f), "first\r\nsecond\r\n");
    put("ab", "third\n");
    // Append in "ab" keeps the LF as is, while "w" and "at" wrote CR LF.
    EXPECT_EQ(read_all(f), "first\r\nsecond\r\nthird\n");
    put("wt", "");
    // "wt" with nothing written still truncates the file to empty.
    EXPECT_EQ(read_all(f), "");

    EXPECT_EQ(dos::fopen((dir.file("missing")).c_str(), "r"), nullptr);
    EXPECT_EQ(dos::fopen(dir.path().c_str(), "r"), nullptr); // a folder is no file
    EXPECT_EQ(dos::fopen(dir.path().c_str(), "w"), nullptr);
    EXPECT_EQ(dos::fopen((dir.file("missing/f")).c_str(), "w"), nullptr);
    // Modes with no letter from r, w or a, with an unknown letter, or with '+' are all refused.
    for (const char* bad : {"", "x", "r+", "w+b", "rq"}) EXPECT_EQ(dos::fopen(f.c_str(), bad), nullptr) << bad;
    EXPECT_EQ(dos::fopen(nullptr, "r"), nullptr);

    // Reading a stream opened for writing is an error, not a crash.
    dos::Stream* w = dos::fopen(f.c_str(), "w");
    ASSERT_NE(w, nullptr);
    // getc on a stream opened for writing returns EOF and sets the error flag to 1.
    EXPECT_EQ(dos::getc(w), EOF);
    EXPECT_EQ(dos::ferror(w), 1);
    dos::fclose(w);
}

TEST(DosStreamOpen, OddBytesInNamesAreJustNames) {
    TempDir dir;
    // The names carry shell characters, a newline and a leading dash; if any of them went through
    // a shell, a file "pwned" would appear.
    const std::string names[] = {
        "two words", "semi;colon", "$(touch pwned)", "`touch pwned`", "new\nline", "star*", "-dash", "quote'\"",
    };
    for (const auto& n : names) {
        std::string path = dir.file(n);
        dos::Stream* s = dos::fopen(path.c_str(), "w");
        ASSERT_NE(s, nullptr) << n;
        dos::fputs("x", s);
        EXPECT_EQ(dos::fclose(s), 0);
        EXPECT_EQ(read_all(path), "x") << n;
        EXPECT_EQ(dos::unlink(path.c_str()), 0) << n;
        EXPECT_FALSE(fs::exists(path)) << n;
    }
    EXPECT_FALSE(fs::exists(dir.file("pwned")));
    // The folder being empty also shows that every unlink removed its file.
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(DosStreamErrors, FullDeviceFailsVisibly) {
    // Buffered: the loss shows at the flush, and every later call reports it.
    dos::Stream* s = dos::fopen("/dev/full", "w");
    ASSERT_NE(s, nullptr);
    // fputs succeeds because the line only enters the buffer; the failure shows at the fflush, and
    // later calls keep returning EOF.
    EXPECT_EQ(dos::fputs("buffered line\n", s), 0);
    EXPECT_EQ(dos::ferror(s), 0);
    EXPECT_EQ(dos::fflush(s), EOF);
    EXPECT_EQ(dos::ferror(s), 1);
    EXPECT_EQ(dos::fputs("later\n", s), EOF);
    EXPECT_EQ(dos::fclose(s), EOF);

    // Never flushed by hand: fclose still reports the loss.
    s = dos::fopen("/dev/full", "wb");
    ASSERT_NE(s, nullptr);
    // All three items count as written because they are only buffered; the loss shows at fclose.
    EXPECT_EQ(dos::fwrite("abc", 1, 3, s), 3u);
    EXPECT_EQ(dos::fclose(s), EOF);

    // Unbuffered: the very write that fails says so.
    s = dos::fopen("/dev/full", "wt");
    ASSERT_NE(s, nullptr);
    // A null buffer makes the stream unbuffered, so fputc writes at once and reports the failure
    // itself.
    dos::setbuf(s, nullptr);
    EXPECT_EQ(dos::fputc('x', s), EOF);
    EXPECT_EQ(dos::ferror(s), 1);
    EXPECT_EQ(dos::fclose(s), EOF);
}

TEST(DosStreamErrors, FileSizeLimitAndClosedPipeFailInsteadOfKilling) {
    TempDir dir;
    // Resource limits and signals act on the whole process, so these steps run in a child.
    int st = in_child([&] {
        rlimit lim{1000, 1000};
        ::setrlimit(RLIMIT_FSIZE, &lim); // SIGXFSZ would end the process
        dos::Stream* s = dos::fopen((dir.file("capped")).c_str(), "wb");
        if (!s) return 2;
        std::string big(5000, 'x');
        // Only 1000 of the 5000 bytes fit under the limit, and fclose then reports EOF; the parent
        // checks the file is exactly 1000 bytes.
        dos::fwrite(big.data(), 1, big.size(), s);
        EXPECT_EQ(dos::fclose(s), EOF);

        int fds[2];
        if (::pipe(fds) != 0) return 3;
        ::close(fds[0]); // nobody reads: SIGPIPE would end the process
        std::string name = "/dev/fd/" + std::to_string(fds[1]);
        s = dos::fopen(name.c_str(), "w");
        ::close(fds[1]);
        if (!s) return 4;
        dos::fputs("into the void\n", s);
        // The flush writes into a pipe with no reader and must return EOF, with the process still
        // alive.
        EXPECT_EQ(dos::fflush(s), EOF);
        EXPECT_EQ(dos::fclose(s), EOF);
        return 0;
    });
    EXPECT_EQ(exit_code(st), 0);
    EXPECT_EQ(fs::file_size(dir.file("capped")), 1000u);
}

// Inode of what a descriptor refers to, to tell where 0 and 1 point.
ino_t inode_of_fd(int fd) {
    struct stat st {};
    // Returns 0 when fstat fails, for example on a closed descriptor.
    return ::fstat(fd, &st) == 0 ? st.st_ino : 0;
}

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

TEST(DosStandardStreams, RebindingMovesDescriptorsForChildren) {
    TempDir dir;
    write_all(dir.file("in"), "line one\r\nline two\x1a"
                              "junk");
    int st = in_child([&]() -> int {
        // freopen onto std_out moves descriptor 1 itself, shown by the matching inodes, so a
        // command started later inherits the file.
        EXPECT_EQ(dos::freopen((dir.file("out")).c_str(), "wt", dos::std_out), dos::std_out);
        EXPECT_EQ(inode_of_fd(1), inode_of(dir.file("out")));
        dos::printf("n=%d\n", 42);
        dos::puts("puts");
        dos::putchar('c');
        dos::putchar('\n');
        // A command started now writes into the same file, after what was
        // printed (the stream is flushed before the command runs).
        dos::system("echo from child");

        EXPECT_EQ(dos::freopen((dir.file("in")).c_str(), "rt", dos::std_in), dos::std_in);
        EXPECT_EQ(inode_of_fd(0), inode_of(dir.file("in")));
        std::string got = drain_getc(dos::std_in);
        // The file's CR LF becomes LF, and its Ctrl-Z ends input before "junk".
        EXPECT_EQ(got, "line one\nline two");

        // A failed rebinding returns null and leaves the stream closed.
        EXPECT_EQ(dos::freopen((dir.file("no/such")).c_str(), "rt", dos::std_in), nullptr);
        EXPECT_EQ(dos::getc(dos::std_in), EOF);
        // Descriptor 0 no longer refers to the input file after the failed rebinding.
        EXPECT_NE(inode_of_fd(0), inode_of(dir.file("in"))); // the file was let go

        // "at" adds to the end of what is already in the file.
        EXPECT_EQ(dos::freopen((dir.file("out")).c_str(), "at", dos::std_out), dos::std_out);
        dos::printf("appended\n");
        // dos::exit flushes std_out, so "appended" reaches the file.
        dos::exit(0);
    });
    EXPECT_EQ(exit_code(st), 0);
    EXPECT_EQ(read_all(dir.file("out")), "n=42\r\nputs\r\nc\r\nfrom child\nappended\r\n");
}

TEST(DosStandardStreams, StandardInputInheritedIsTextMode) {
    TempDir dir;
    write_all(dir.file("in"), "a\r\nb\x1a"
                              "c");
    int st = in_child([&] {
        // dup2 puts the file on descriptor 0 before std_in is first read, and the child's exit
        // code carries the result.
        int fd = ::open((dir.file("in")).c_str(), O_RDONLY);
        ::dup2(fd, 0);
        ::close(fd);
        std::string got = drain_bulk(dos::std_in);
        return got == "a\nb" ? 0 : 1;
    });
    EXPECT_EQ(exit_code(st), 0);
}

TEST(DosStandardStreams, ExitFlushesAndClosesEverything) {
    TempDir dir;
    FakeSpooler lp;
    int st = in_child([&]() -> int {
        ::setenv("PATH", (lp.bin() + ":/usr/bin:/bin").c_str(), 1);
        dos::Stream* f = dos::fopen((dir.file("file")).c_str(), "wt");
        dos::fputs("kept\n", f);
        dos::freopen((dir.file("out")).c_str(), "wt", dos::std_out);
        dos::printf("printed");
        dos::fputs("to the printer\n", dos::std_prn); // std_prn starts on PRN
        // No stream is flushed or closed by hand; dos::exit with 7 must flush f, std_out and
        // std_prn.
        dos::exit(7);
    });
    EXPECT_EQ(exit_code(st), 7);
    EXPECT_EQ(read_all(dir.file("file")), "kept\r\n");
    EXPECT_EQ(read_all(dir.file("out")), "printed");
    // The printer output arrives as exactly one job, with its LF written as CR LF.
    ASSERT_EQ(lp.jobs(), 1);
    EXPECT_EQ(lp.job(0), "to the printer\r\n");
}

} // namespace
