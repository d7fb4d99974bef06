// The bytes of a log as the interpreter's byte strings, and as a fast read
// takes them in.
#include "interpreter/file_bytes.hpp"

#include "interpreter/errors.hpp"

#include <fcntl.h>
#include <sys/resource.h>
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

}  // namespace

Ref bytes_object(bytes::Span line) {
    return Ref::steal(PyBytes_FromStringAndSize(line.begin, static_cast<Py_ssize_t>(line.size())));
}

Ref line_list(bytes::Span text) {
    Ref lines = Ref::steal(PyList_New(0));
    for (const char* at = text.begin; at != text.end;) {
        const bytes::Span line = bytes::line_at(at, text.end);
        Ref item = bytes_object(line);
        check(PyList_Append(lines.get(), item.get()));
        at = line.end;
    }
    return lines;
}

void Descriptor::reset(int fd) {
    if (fd_ >= 0) close(fd_);
    fd_ = fd;
}

void LogIntake::begin(bytes::Span iteration_marker, bytes::Span start_marker, int fd,
                      std::int64_t start) {
    try {
        scan_.emplace(iteration_marker, start_marker);
    } catch (const std::bad_alloc&) {
        raise_no_memory();
    }
    if (fd >= 0) again_.reset(spare_copy(fd));
    keep_ = again_.get() < 0;
    start_ = start;
}

char* LogIntake::room(std::size_t& size) {
    if (keep_) {
        if (text_.room() == 0) text_.reserve(std::max(text_.size(), block_size));
    } else if (text_.room() < block_size / 2) {
        // One block, or more while a single line does not fit in it.
        text_.reserve(std::max(block_size, text_.size()));
    }
    size = text_.room();
    return text_.reserve(size);
}

void LogIntake::filled(std::size_t size) {
    text_.grow(size);
    const char* const from = text_.begin() + unscanned_;
    const void* last_newline = memrchr(from, '\n', static_cast<std::size_t>(text_.end() - from));
    if (last_newline == nullptr) return;
    const char* const lines_end = static_cast<const char*>(last_newline) + 1;
    try {
        scan_->scan({from, lines_end});
    } catch (const std::bad_alloc&) {
        raise_no_memory();
    }
    unscanned_ = static_cast<std::size_t>(lines_end - text_.begin());
    if (!keep_) {
        text_.drop_front(unscanned_);
        unscanned_ = 0;
    }
}

void LogIntake::finish() {
    try {
        scan_->scan_last({text_.begin() + unscanned_, text_.end()});
    } catch (const std::bad_alloc&) {
        raise_no_memory();
    }
    unscanned_ = text_.size();
    if (!keep_) text_.release();
}

void LogIntake::reset() {
    text_.release();
    unscanned_ = 0;
    scan_.reset();
    again_.reset();
    keep_ = true;
}

LogIntake::Lines::Lines(const LogIntake& log, std::uint64_t offset)
    : log_(log), next_offset_(offset) {
    if (log_.keep_) at_ = static_cast<std::size_t>(offset);
}

bool LogIntake::Lines::next(bytes::Span& line) {
    if (log_.keep_) {
        if (at_ >= log_.text_.size()) return false;
        line = bytes::line_at(log_.text_.begin() + at_, log_.text_.end());
        at_ = static_cast<std::size_t>(line.end - log_.text_.begin());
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
    const std::uint64_t total = log_.scan_->bytes_scanned();
    if (next_offset_ >= total) return false;
    if (block_.room() < block_size / 2) block_.reserve(std::max(block_size, block_.size()));
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.room(), total - next_offset_));
    char* const into = block_.reserve(wanted);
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
