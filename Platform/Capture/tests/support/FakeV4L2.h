/*
 * Answers the DeviceIO calls from memory, so capture code can run without a camera. A descriptor
 * leads to a path and the path to a node, which holds the format, the buffers and the queue. A
 * frame needs S_FMT to fix the image size, REQBUFS to allocate, QBUF to queue and STREAMON to
 * start; produce() then makes it available, waitReadable() reports it and DQBUF fills and hands
 * out the buffer. One mutex guards the changing state, and one condition variable wakes the
 * waiting reader. The count of produced frames is shared by all nodes, not kept for each.
 */
#pragma once
// A recorded fake of V4L2 device nodes: capability, controls, formats (discrete
// or stepwise sizes), buffers and streaming as a driver answers them, frames the
// test produces, and a log of every call that changes the device. One node's
// buffers belong to the descriptor that requested them until it is closed: a
// second descriptor meets EBUSY, as with a real driver.

#include <Platform/Capture/internal/V4L2.h>

#include <linux/videodev2.h>
#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include <fmt/format.h>

namespace capture_test {

// What a test declares about one device. The defaults describe a YUYV camera with two sizes and
// two frame rates but no controls, so control calls fail with EINVAL until some are added.
struct FakeNode {
    std::string card = "Fake Camera";
    bool capture = true;
    struct Sizes {
        std::uint32_t pixelFormat = V4L2_PIX_FMT_YUYV;
        std::vector<std::pair<std::uint32_t, std::uint32_t>> discrete;  // width, height
        // When set, this replaces the discrete list in the size enumeration.
        std::optional<v4l2_frmsize_stepwise> stepwise;
        // Matters only with stepwise set: it picks the type that is reported, not the limits.
        bool continuous = false;
    };
    std::vector<Sizes> formats = {{V4L2_PIX_FMT_YUYV, {{640, 480}, {1280, 720}}, std::nullopt, false}};
    // Seconds per frame as numerator and denominator, reported alike for any format and size.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> intervals = {{1, 30}, {1, 15}};
    std::map<std::uint32_t, platform::capture::v4l2::ControlRange> controls;
};

class FakeV4L2 final : public platform::capture::v4l2::DeviceIO {
public:
    explicit FakeV4L2(std::vector<FakeNode> nodes)
    {
        for (std::size_t i = 0; i < nodes.size(); ++i)
        {
            Node node;
            node.described = std::move(nodes[i]);
            // The position in the vector gives the path: the first node is /fake/video0.
            nodes_["/fake/video" + std::to_string(i)] = std::move(node);
        }
    }

    // Frames for the streaming node to hand out.
    void produce(int count)
    {
        {
            std::lock_guard lock(mutex_);
            // Frames add up and are kept until dequeued, so a test may produce them before
            // streaming starts.
            pending_ += count;
        }
        // Wakes all waiters, as threads may wait on different descriptors and each must check its
        // own node.
        changed_.notify_all();
    }
    std::vector<std::string> log() const
    {
        std::lock_guard lock(mutex_);
        return log_;
    }
    void clearLog()
    {
        std::lock_guard lock(mutex_);
        log_.clear();
    }
    // Called (outside the fake's lock) as the descriptor that holds a node's buffers
    // is closed, before it closes: a test holds the closing thread there.
    void setClosingHook(std::function<void()> hook)
    {
        std::lock_guard lock(mutex_);
        closing_ = std::move(hook);
    }
    int openDescriptors() const
    {
        std::lock_guard lock(mutex_);
        return int(fds_.size());
    }

    // Ignores the folder. No lock is needed, as the set of paths is fixed by the constructor. The
    // order is that of the map's strings, so with eleven nodes /fake/video10 comes before
    // /fake/video2.
    std::vector<std::string> nodes(const std::string &) override
    {
        std::vector<std::string> out;
        for (const auto &[path, node] : nodes_)
            out.push_back(path);
        return out;
    }
    int open(const std::string &path) override
    {
        std::lock_guard lock(mutex_);
        if (!nodes_.count(path))
            return fail(ENOENT);
        // The same path can be opened many times, each with its own number. Numbers are not
        // reused, so a closed descriptor keeps failing with EBADF.
        const int fd = nextFd_++;
        fds_[fd] = path;
        return fd;
    }
    int close(int fd) override
    {
        // The hook is copied under the lock and called without it, so it may block or call this
        // fake without a deadlock.
        std::function<void()> hook;
        {
            std::lock_guard lock(mutex_);
            if (auto it = fds_.find(fd); it != fds_.end() && nodes_[it->second].owner == fd)
                hook = closing_;
        }
        if (hook)
            hook();
        std::lock_guard lock(mutex_);
        // Looked up again, because other threads may have changed the table while the hook ran.
        auto it = fds_.find(fd);
        if (it == fds_.end())
            return fail(EBADF);
        auto &node = nodes_[it->second];
        // Only the owner's close frees the buffers and is logged; any other descriptor just
        // disappears from the table. Pointers handed out by mmap() are invalid from here on.
        if (node.owner == fd) {
            node.owner = -1;
            node.streaming = false;
            node.buffers.clear();
            node.queued.clear();
            log_.push_back("close " + it->second);
        }
        fds_.erase(it);
        return 0;
    }
    void *mmap(std::size_t length, int fd, off_t offset) override
    {
        std::lock_guard lock(mutex_);
        auto *node = nodeOf(fd);
        // Undoes the offset made by VIDIOC_QUERYBUF: buffer 2 has offset 8192, and 8192 >> 12 is 2
        // again. The length must match the buffer exactly.
        const std::size_t index = std::size_t(offset) >> 12;
        if (!node || index >= node->buffers.size() || length != node->buffers[index].size())
            return MAP_FAILED;
        return node->buffers[index].data();
    }
    int munmap(void *, std::size_t) override
    {
        std::lock_guard lock(mutex_);
        // Frees nothing, since the memory belongs to the node; the log entry lets a test check its
        // order against the close.
        log_.push_back("munmap");
        return 0;
    }
    int waitReadable(int fd, int milliseconds) override
    {
        std::unique_lock lock(mutex_);
        // Ready means streaming, a produced frame and a queued buffer, the same three things DQBUF
        // demands. The node is looked up at each check because the descriptor may be closed while
        // the wait has released the lock.
        changed_.wait_for(lock, std::chrono::milliseconds(milliseconds), [&] {
            auto *node = nodeOf(fd);
            return node && node->streaming && pending_ > 0 && !node->queued.empty();
        });
        auto *node = nodeOf(fd);
        // Gives 1 when a frame can be dequeued and 0 otherwise, also for an unknown descriptor.
        return node && node->streaming && pending_ > 0 && !node->queued.empty() ? 1 : 0;
    }

    int ioctl(int fd, unsigned long request, void *argument) override
    {
        std::lock_guard lock(mutex_);
        auto *node = nodeOf(fd);
        if (!node)
            return fail(EBADF);
        auto &described = node->described;
        // True when another descriptor holds the buffers; a node without an owner is not busy.
        const bool busy = node->owner >= 0 && node->owner != fd;
        switch (request) {
        case VIDIOC_QUERYCAP: {
            auto *cap = static_cast<v4l2_capability *>(argument);
            *cap = {};
            // The struct was zeroed and the last byte is left out, so a long name is cut but still
            // terminated.
            std::strncpy(reinterpret_cast<char *>(cap->card), described.card.c_str(), sizeof(cap->card) - 1);
            // A node with capture off reports itself as an output device, which lets a test check
            // that it is passed over.
            cap->capabilities = described.capture ? V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING : V4L2_CAP_VIDEO_OUTPUT;
            cap->device_caps = cap->capabilities;
            return 0;
        }
        case VIDIOC_QUERYCTRL: {
            auto *query = static_cast<v4l2_queryctrl *>(argument);
            auto it = described.controls.find(query->id);
            if (it == described.controls.end())
                return fail(EINVAL);
            query->minimum = it->second.minimum;
            query->maximum = it->second.maximum;
            query->step = it->second.step;
            query->default_value = it->second.defaultValue;
            query->flags = 0;
            return 0;
        }
        case VIDIOC_S_CTRL: {
            auto *control = static_cast<v4l2_control *>(argument);
            if (!described.controls.count(control->id))
                return fail(EINVAL);
            // The value is logged as sent, neither checked against the range nor stored, so a test
            // sees what the caller computed. Gain set to 32 reads "S_CTRL 0x980913=32".
            log_.push_back(fmt::format("S_CTRL {:#x}={}", control->id, control->value));
            return 0;
        }
        case VIDIOC_ENUM_FMT: {
            auto *description = static_cast<v4l2_fmtdesc *>(argument);
            // An index past the end gives EINVAL, which is how V4L2 ends an enumeration.
            if (description->index >= described.formats.size())
                return fail(EINVAL);
            description->pixelformat = described.formats[description->index].pixelFormat;
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto *size = static_cast<v4l2_frmsizeenum *>(argument);
            const auto *sizes = sizesOf(described, size->pixel_format);
            if (!sizes)
                return fail(EINVAL);
            if (sizes->stepwise) {
                // A stepwise or continuous range is a single entry, so index 1 already ends the
                // enumeration.
                if (size->index > 0)
                    return fail(EINVAL);
                size->type = sizes->continuous ? V4L2_FRMSIZE_TYPE_CONTINUOUS : V4L2_FRMSIZE_TYPE_STEPWISE;
                size->stepwise = *sizes->stepwise;
                return 0;
            }
            if (size->index >= sizes->discrete.size())
                return fail(EINVAL);
            size->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            size->discrete = {sizes->discrete[size->index].first, sizes->discrete[size->index].second};
            return 0;
        }
        case VIDIOC_ENUM_FRAMEINTERVALS: {
            auto *interval = static_cast<v4l2_frmivalenum *>(argument);
            if (interval->index >= described.intervals.size())
                return fail(EINVAL);
            interval->type = V4L2_FRMIVAL_TYPE_DISCRETE;
            interval->discrete = {described.intervals[interval->index].first, described.intervals[interval->index].second};
            return 0;
        }
        case VIDIOC_S_FMT: {
            if (busy)
                return fail(EBUSY);
            auto *format = static_cast<v4l2_format *>(argument);
            auto &pix = format->fmt.pix;
            // Rows have no padding. YUYV takes 2 bytes a pixel: 640x480 gives 1280 a row and
            // 614400 in all. Other formats are sized as 4:2:0, one and a half bytes a pixel: 640 a
            // row and 460800 in all.
            pix.bytesperline = pix.width * (pix.pixelformat == V4L2_PIX_FMT_YUYV ? 2 : 1);
            pix.sizeimage = pix.bytesperline * pix.height * (pix.pixelformat == V4L2_PIX_FMT_YUYV ? 1 : 3) /
                            (pix.pixelformat == V4L2_PIX_FMT_YUYV ? 1 : 2);
            // Kept for REQBUFS, which takes the buffer size from here; without an earlier S_FMT
            // the buffers would be empty.
            node->format = pix;
            log_.push_back(fmt::format("S_FMT {}x{}", pix.width, pix.height));
            return 0;
        }
        case VIDIOC_S_PARM: {
            if (busy)
                return fail(EBUSY);
            const auto &frame = static_cast<v4l2_streamparm *>(argument)->parm.capture.timeperframe;
            log_.push_back(fmt::format("S_PARM {}/{}", frame.numerator, frame.denominator));
            return 0;
        }
        case VIDIOC_REQBUFS: {
            if (busy)
                return fail(EBUSY);
            auto *request = static_cast<v4l2_requestbuffers *>(argument);
            // From here until this descriptor is closed, others get EBUSY for the format, the
            // frame rate and new buffers.
            node->owner = fd;
            node->buffers.assign(request->count, std::vector<std::uint8_t>(node->format.sizeimage));
            log_.push_back(fmt::format("REQBUFS {}", request->count));
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto *buffer = static_cast<v4l2_buffer *>(argument);
            if (busy || buffer->index >= node->buffers.size())
                return fail(EINVAL);
            buffer->length = std::uint32_t(node->buffers[buffer->index].size());
            // One page of 4096 per index, whatever the buffer's length: the offset is a token for
            // mmap(), not a position in memory.
            buffer->m.offset = buffer->index << 12;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto *buffer = static_cast<v4l2_buffer *>(argument);
            if (busy || buffer->index >= node->buffers.size())
                return fail(EINVAL);
            // Allowed before STREAMON, so a caller can queue its buffers first. They come back in
            // the order they were queued.
            node->queued.push_back(buffer->index);
            changed_.notify_all();
            return 0;
        }
        case VIDIOC_STREAMON:
            // Needs REQBUFS on the same descriptor first; a node without an owner fails here too.
            if (busy || node->owner != fd)
                return fail(EBUSY);
            node->streaming = true;
            log_.push_back("STREAMON");
            changed_.notify_all();
            return 0;
        case VIDIOC_STREAMOFF:
            // Buffers, queue and ownership stay as they are; close() is what drops them.
            node->streaming = false;
            log_.push_back("STREAMOFF");
            return 0;
        case VIDIOC_DQBUF: {
            // Never blocks: with nothing to hand out it fails with EAGAIN, like a device opened
            // non-blocking.
            if (!node->streaming || pending_ == 0 || node->queued.empty())
                return fail(EAGAIN);
            auto *buffer = static_cast<v4l2_buffer *>(argument);
            buffer->index = node->queued.front();
            node->queued.pop_front();
            --pending_;
            ++frame_;
            // Fills the whole image with one byte that tells frames apart: frame 1 gives 17, frame
            // 127 gives 143, and frame 128 starts again at 16.
            std::memset(node->buffers[buffer->index].data(), int(frame_ & 0x7f) + 16, node->buffers[buffer->index].size());
            // The frame number serves as the seconds, so successive frames are one second apart
            // whatever interval was set.
            buffer->timestamp = {long(frame_), 0};
            return 0;
        }
        // ENOTTY is the usual answer to a request that a device does not know.
        default: return fail(ENOTTY);
        }
    }

private:
    struct Node {
        FakeNode described;
        int owner = -1;  // the descriptor that holds the buffers
        bool streaming = false;
        v4l2_pix_format format{};
        std::vector<std::vector<std::uint8_t>> buffers;
        std::deque<std::uint32_t> queued;
    };
    static int fail(int error)
    {
        errno = error;
        return -1;
    }
    // Call with the mutex held. The pointer stays good because nodes are never removed from the
    // map; null means the descriptor is not open.
    Node *nodeOf(int fd)
    {
        auto it = fds_.find(fd);
        return it == fds_.end() ? nullptr : &nodes_[it->second];
    }
    // The first entry with this pixel format wins if a test lists it twice.
    static const FakeNode::Sizes *sizesOf(const FakeNode &described, std::uint32_t pixelFormat)
    {
        for (const auto &sizes : described.formats)
            if (sizes.pixelFormat == pixelFormat)
                return &sizes;
        return nullptr;
    }

    mutable std::mutex mutex_;
    // Notified where the condition of waitReadable() can become true: a frame produced, a buffer
    // queued, streaming started.
    std::condition_variable changed_;
    std::map<std::string, Node> nodes_;
    std::map<int, std::string> fds_;
    int nextFd_ = 100;
    // Frames produced but not yet dequeued. Any streaming node may take them, so with two streams
    // the share of each depends on who dequeues first.
    int pending_ = 0;
    std::uint64_t frame_ = 0;
    std::vector<std::string> log_;
    std::function<void()> closing_;
};

}  // namespace capture_test
