// The bytes of a log as the interpreter's byte strings, and as a fast read
// takes them in.
#include "interpreter/file_bytes.hpp"

#include "interpreter/errors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace tallyspan {
namespace {

// A copy of `fd` numbered high, so that the descriptors that the caller's
// own opens get are the ones they would get without it; -1 if none.
int spare_copy(int fd) {
    rlimit limit;
    rlim_t lowest = 1024;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
        lowest = std::min<rlim_t>(limit.rlim_cur / 2, lowest);
    }
    return fcntl(fd, F_DUPFD_CLOEXEC, static_cast<int>(lowest));
}

// Raised where it happens, so that it leaves the `with` statement through
// __exit__ like any error of the read.
template <typename Step>
auto or_no_memory(Step&& step) {
    try {
        return step();
    } catch (const std::bad_alloc&) {
        raise_no_memory();
    }
}

}  // namespace

Ref bytes_object(bytes::Span line) {
    return Ref::steal(PyBytes_FromStringAndSize(line.begin, static_cast<Py_ssize_t>(line.size())));
}

void Descriptor::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

void LogIntake::prepare(bytes::Span iteration_marker, bytes::Span start_marker, bool may_let_go,
                        PyObject* output_path) {
    iteration_marker_.assign(iteration_marker.begin, iteration_marker.size());
    start_marker_.assign(start_marker.begin, start_marker.size());
    // A path that is not plain (a path-like object's __fspath__ would run
    // Python code) cannot be compared: the bytes are kept.
    may_let_go_ = may_let_go && plain_path(output_path, output_path_);
}

namespace {

// Whether `path` names the file of `open_file` (the status of a descriptor).
bool names_the_file(const std::string& path, const struct stat& open_file) {
    struct stat named;
    return stat(path.c_str(), &named) == 0 && open_file.st_dev == named.st_dev &&
           open_file.st_ino == named.st_ino;
}

}  // namespace

void LogIntake::begin(int fd, std::int64_t start) {
    struct stat status;
    const bool regular = fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && start >= 0;
    if (regular && may_let_go_ && !names_the_file(output_path_, status)) {
        again_.reset(spare_copy(fd));
    }
    start_ = start;
    const auto span = [](const std::string& text) {
        return bytes::Span{text.data(), text.data() + text.size()};
    };
    or_no_memory([&] {
        intake_.emplace(span(iteration_marker_), span(start_marker_), again_.get() < 0);
        if (regular && status.st_size >= start) {
            intake_->expect(static_cast<std::size_t>(status.st_size - start));
        }
    });
}

char* LogIntake::room(std::size_t& size) {
    return or_no_memory([&] { return intake_->room(size); });
}

void LogIntake::filled(std::size_t size) {
    or_no_memory([&] { intake_->filled(size); });
}

void LogIntake::finish() {
    or_no_memory([&] { intake_->finish(); });
}

void LogIntake::reset() {
    intake_.reset();
    again_.reset();
}

LogIntake::Lines::Lines(const LogIntake& log, std::uint64_t offset)
    : log_(log), next_offset_(offset) {
    if (log_.intake_->keeps()) at_ = static_cast<std::size_t>(offset);
}

bool LogIntake::Lines::next(bytes::Span& line) {
    if (log_.intake_->keeps()) {
        const bytes::Block& text = log_.intake_->kept();
        if (at_ >= text.size()) return false;
        line = bytes::line_at(text.begin() + at_, text.end());
        at_ = static_cast<std::size_t>(line.end - text.begin());
        return true;
    }
    for (;;) {
        const char* const from = block_.begin() + at_;
        const std::size_t left = block_.size() - at_;
        const void* newline = left == 0 ? nullptr : std::memchr(from, '\n', left);
        if (newline != nullptr || (ended_ && left > 0)) {
            line = bytes::line_at(from, block_.end());
            at_ = static_cast<std::size_t>(line.end - block_.begin());
            return true;
        }
        if (ended_) return false;
        block_.drop_front(at_);
        at_ = 0;
        if (!read_more()) ended_ = true;
    }
}

// Reads the next bytes of those that the read took, into the block.
bool LogIntake::Lines::read_more() {
    const std::uint64_t total = log_.scan().bytes_scanned();
    if (next_offset_ >= total) return false;
    char* into = or_no_memory([&] { return block_.room_for_a_read(bytes::LogIntake::block_size); });
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.room(), total - next_offset_));
    for (;;) {
        const ssize_t got = pread(log_.again_.get(), into, wanted,
                                  static_cast<off_t>(log_.start_ + next_offset_));
        if (got > 0) {
            block_.grow(static_cast<std::size_t>(got));
            next_offset_ += static_cast<std::uint64_t>(got);
            return true;
        }
        if (got == 0) return false;
        if (errno != EINTR) raise_errno(PyExc_IOError, errno);
    }
}

}  // namespace tallyspan
