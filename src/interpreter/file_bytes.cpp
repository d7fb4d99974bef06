// The bytes of a log as the interpreter's byte strings, and as a fast read
// takes them in.
#include "interpreter/file_bytes.hpp"

#include "interpreter/errors.hpp"
#include "interpreter/objects.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <new>

namespace tallyspan {
namespace {

// The copy of a log's descriptor is numbered at or above the lower of
// these, so that the descriptors that the caller's own opens get are the
// ones they would get without it.
constexpr rlim_t high_descriptor = 1024;
constexpr rlim_t high_share_of_the_limit = 2;  // half of the soft limit
// It is taken only while at least this share of the soft limit stays free
// beside it: a caller that needs its descriptors runs close to the limit.
constexpr rlim_t free_share_of_the_limit = 2;  // half

// How many descriptors the process has open; -1 where that cannot be told.
long open_descriptors() {
    DIR* directory = opendir("/proc/self/fd");
    if (directory == nullptr) return -1;
    long count = 0;
    while (const dirent* entry = readdir(directory)) {
        if (entry->d_name[0] != '.') ++count;
    }
    closedir(directory);
    return count - 1;  // the directory's own
}

// A copy of `fd` numbered high, where enough descriptors are left free
// beside it; -1 otherwise.
int spare_copy(int fd) {
    rlimit limit;
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return -1;
    rlim_t lowest = high_descriptor;
    if (limit.rlim_cur != RLIM_INFINITY) {
        const long open = open_descriptors();
        if (open < 0 || static_cast<rlim_t>(open) + 1 + limit.rlim_cur / free_share_of_the_limit >
                            limit.rlim_cur) {
            return -1;
        }
        lowest = std::min(limit.rlim_cur / high_share_of_the_limit, lowest);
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
                        PyObject* output_path, PyObject* log_name) {
    iteration_marker_.assign(iteration_marker.begin, iteration_marker.size());
    start_marker_.assign(start_marker.begin, start_marker.size());
    log_name_ = Ref::borrow(log_name);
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
    // The copy serves to read the lines again and, on 3.x, to read the log
    // with the interpreter lock left (2.7 reads through the file's FILE*).
    const bool may_read_again = regular && may_let_go_;
    if (may_read_again || !capability::file_pointer_files) copy_.reset(spare_copy(fd));
    // Once the copy exists, /proc/self/fd/N and /dev/fd/N name the log too.
    const bool read_again =
        copy_.get() >= 0 && may_read_again && !names_the_file(output_path_, status);
    start_ = start;
    const auto span = [](const std::string& text) {
        return bytes::Span{text.data(), text.data() + text.size()};
    };
    or_no_memory([&] {
        intake_.emplace(span(iteration_marker_), span(start_marker_), !read_again);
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
    if (intake_->keeps()) copy_.reset();
}

void LogIntake::reset() {
    intake_.reset();
    copy_.reset();
}

LogIntake::Lines::Lines(const LogIntake& log, std::size_t first, std::uint64_t offset)
    : log_(log),
      marker_{log.iteration_marker_.data(),
              log.iteration_marker_.data() + log.iteration_marker_.size()},
      iteration_(first),
      next_offset_(offset) {
    if (log_.intake_->keeps()) at_ = static_cast<std::size_t>(offset);
}

bool LogIntake::Lines::next(bytes::Span& line) {
    std::uint64_t offset = 0;
    if (!next_line(line, offset)) {
        // Every byte that the read took, and every iteration line, came again.
        if (!log_.intake_->keeps() &&
            (next_offset_ != log_.scan().bytes_scanned() || iteration_ != log_.scan().size())) {
            changed();
        }
        return false;
    }
    is_iteration_ = bytes::find(line, marker_) != nullptr;
    if (!is_iteration_) return true;
    if (!log_.intake_->keeps() && !log_.scan().recorded_as(iteration_, line, offset)) changed();
    ++iteration_;
    return true;
}

bool LogIntake::Lines::next_iteration(bytes::Span& line, std::size_t& index) {
    while (next(line)) {
        if (is_iteration_) {
            index = iteration_ - 1;
            return true;
        }
    }
    return false;
}

void LogIntake::Lines::changed() const {
    Ref shown = Ref::steal(PyObject_Repr(log_.log_name_.get()));
    raise_format(PyExc_IOError, "the log %s changed while it was being converted",
                 text_of(shown));
}

// The next raw line, and the byte offset at which it begins.
bool LogIntake::Lines::next_line(bytes::Span& line, std::uint64_t& offset) {
    if (log_.intake_->keeps()) {
        const bytes::Block& text = log_.intake_->kept();
        if (at_ >= text.size()) return false;
        offset = at_;
        line = bytes::line_at(text.begin() + at_, text.end());
        at_ = static_cast<std::size_t>(line.end - text.begin());
        return true;
    }
    for (;;) {
        const char* const from = block_.begin() + at_;
        const std::size_t left = block_.size() - at_;
        const void* newline = left == 0 ? nullptr : std::memchr(from, '\n', left);
        if (newline != nullptr || (ended_ && left > 0)) {
            offset = next_offset_ - left;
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
    char* into =
        or_no_memory([&] { return block_.room_for_a_read(bytes::BlockIntake::block_size); });
    const std::size_t wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(block_.room(), total - next_offset_));
    for (;;) {
        const ssize_t got = pread(log_.copy_.get(), into, wanted,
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
