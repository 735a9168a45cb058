#pragma once

#include <QtGlobal>

#include <utility>

namespace tobrin::html {

// A buffer each thread keeps from one page build to the next: fresh memory of
// a page's size, asked for and given back for every page, costs the system a
// fault for every 4 KiB of it (a twentieth of a whole build). One lives as
// long as a build: it takes the thread's buffer of its type, emptied with its
// memory kept (a second one on the thread at the same time finds none and
// starts empty), and gives the larger of the two back at its end. A buffer
// grown past kKeptBufferBytes is freed then instead, so that a rare huge page
// does not stay in every worker thread's memory; the rest go with the thread
// (the pool lets an idle one go after 30 s). Only for src/html/.
constexpr qsizetype kKeptBufferBytes = 4 * 1024 * 1024;

template <typename Buffer> // QByteArray or QString
class KeptBuffer {
public:
    KeptBuffer() : m_buffer(std::move(kept())) { m_buffer.resize(0); }
    ~KeptBuffer()
    {
        if (bytes(m_buffer) <= kKeptBufferBytes && bytes(kept()) < bytes(m_buffer))
            kept() = std::move(m_buffer);
    }
    KeptBuffer(const KeptBuffer &) = delete;
    KeptBuffer &operator=(const KeptBuffer &) = delete;

    Buffer &get() { return m_buffer; }

private:
    static qsizetype bytes(const Buffer &b)
    {
        return b.capacity() * qsizetype(sizeof(typename Buffer::value_type));
    }
    static Buffer &kept()
    {
        thread_local Buffer buffer;
        return buffer;
    }
    Buffer m_buffer;
};

} // namespace tobrin::html
