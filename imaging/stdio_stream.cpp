/*
 * Adapts a stdio FILE to COM's IStream, turning reads, writes, seeks and flushes into C library
 * calls and their outcomes into HRESULTs. The FILE's own position is the only cursor; m_origin,
 * fixed at construction, shifts it so that callers count from the stream's start. Failed writes
 * and seeks also leave an errno in m_error for StdioStreamError. The C library wants a Seek
 * between a Read and a Write on one FILE.
 */
#include "imaging/stdio_stream.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <new>

namespace {

// Where the stream starts: the file's position, or 0 where it has none.
__int64 StartOf(std::FILE* file)
{
    // The 64-bit call reaches past 2 GB, where long has 32 bits on Windows; its -1 on failure
    // becomes 0 below.
    const __int64 position = _ftelli64(file);
    return position > 0 ? position : 0;
}

// COM interfaces have no virtual destructor by design: an object ends through
// its own Release, never through delete on an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"
class StdioStream final : public IStream {
   public:
    explicit StdioStream(std::FILE* file) : m_file(file), m_origin(StartOf(file)) {}

    int Error() const { return m_error; }

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override
    {
        if (object == nullptr) {
            return E_POINTER;
        }
        if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_ISequentialStream) ||
            IsEqualIID(iid, IID_IStream)) {
            *object = static_cast<IStream*>(this);
            // The pointer handed out counts as a reference of its own, which the caller must
            // Release.
            AddRef();
            return S_OK;
        }
        *object = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++m_references; }
    ULONG STDMETHODCALLTYPE Release() override
    {
        // The count is kept in a local because m_references no longer exists after the delete.
        const ULONG left = --m_references;
        if (left == 0) {
            delete this;
        }
        return left;
    }

    // ISequentialStream
    HRESULT STDMETHODCALLTYPE Read(void* bytes, ULONG count, ULONG* got) override
    {
        const std::size_t read = std::fread(bytes, 1, count, m_file);
        if (got != nullptr) {
            *got = static_cast<ULONG>(read);
        }
        // A short read is a fault only if the FILE reports an error; at the end of the file,
        // asking for 100 bytes with 40 left gives 40 and S_FALSE.
        if (read < count && std::ferror(m_file)) {
            return STG_E_READFAULT;
        }
        return read == count ? S_OK : S_FALSE;
    }
    HRESULT STDMETHODCALLTYPE Write(const void* bytes, ULONG count, ULONG* written) override
    {
        const std::size_t put = std::fwrite(bytes, 1, count, m_file);
        if (written != nullptr) {
            *written = static_cast<ULONG>(put);
        }
        if (put != count) {
            Remember(errno);
            return STG_E_WRITEFAULT;
        }
        return S_OK;
    }

    // IStream
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
    {
        __int64 offset = move.QuadPart;
        int whence = SEEK_CUR;
        switch (origin) {
            case STREAM_SEEK_SET:
                // Only an absolute target needs the shift: with m_origin 100, seeking to 20 goes
                // to file position 120 and reports 20.
                offset += m_origin;
                whence = SEEK_SET;
                break;
            case STREAM_SEEK_CUR:
                break;
            case STREAM_SEEK_END:
                whence = SEEK_END;
                break;
            default:
                return STG_E_INVALIDFUNCTION;
        }
        if (_fseeki64(m_file, offset, whence) != 0) {
            Remember(errno);
            return STG_E_SEEKERROR;
        }
        const __int64 now = _ftelli64(m_file);
        if (now < m_origin) {
            return STG_E_INVALIDFUNCTION;  // before the stream's start
        }
        if (position != nullptr) {
            position->QuadPart = static_cast<ULONGLONG>(now - m_origin);
        }
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG* status, DWORD) override
    {
        if (status == nullptr) {
            return STG_E_INVALIDPOINTER;
        }
        const __int64 now = _ftelli64(m_file);
        // The size is found by going to the end, so the current position is saved first and
        // restored afterwards.
        if (now < 0 || _fseeki64(m_file, 0, SEEK_END) != 0) {
            return STG_E_ACCESSDENIED;
        }
        const __int64 end = _ftelli64(m_file);
        _fseeki64(m_file, now, SEEK_SET);
        std::memset(status, 0, sizeof *status);  // no name, times or class
        status->type = STGTY_STREAM;
        // With m_origin 100 and the end at 350 the size is 250; the test keeps a negative
        // difference from wrapping to a huge unsigned size.
        status->cbSize.QuadPart = end > m_origin ? static_cast<ULONGLONG>(end - m_origin) : 0;
        status->grfMode = STGM_READWRITE;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override
    {
        // fwrite may only have filled stdio's buffer, so a full disk can first show up here.
        return std::fflush(m_file) == 0 ? S_OK : STG_E_MEDIUMFULL;
    }
    // Nothing the encoders need: a plain file has no size to set ahead, no
    // transactions, locks or second cursors.
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override
    {
        return STG_E_INVALIDFUNCTION;
    }
    HRESULT STDMETHODCALLTYPE Clone(IStream** copy) override
    {
        if (copy != nullptr) {
            *copy = nullptr;
        }
        return E_NOTIMPL;
    }

   private:
    ~StdioStream() = default;  // through Release only

    void Remember(int error)
    {
        // Later failures don't replace the first, and EIO stands in for an errno of 0, since 0
        // means that nothing failed.
        if (m_error == 0) {
            m_error = error != 0 ? error : EIO;
        }
    }

    // Starts at 1 for the creator's reference, so NewStdioStream needs no AddRef.
    std::atomic<ULONG> m_references{1};
    // Borrowed: it must stay open while the stream is in use.
    std::FILE* m_file;
    __int64 m_origin;
    int m_error = 0;
};
#pragma GCC diagnostic pop

}  // namespace

IStream* NewStdioStream(std::FILE* file)
{
    return new (std::nothrow) StdioStream(file);
}

int StdioStreamError(IStream* stream)
{
    // static_cast checks nothing at run time, and the stream must still hold a reference.
    return static_cast<StdioStream*>(stream)->Error();
}
