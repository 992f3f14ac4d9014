// CString's formatting and resource loading.

#include <cstdio>
#include <vector>

#include "platform/framework/afxwin.h"

// Fills a CString from a printf-style format or a string resource. Format only wraps its arguments
// for FormatV, which measures the result, formats into a separate buffer and then replaces the
// text. An argument may thus point into the string being replaced.
void CString::Format(LPCTSTR format, ...)
{
    va_list arguments;
    va_start(arguments, format);
    FormatV(format, arguments);
    va_end(arguments);
}

void CString::FormatV(LPCTSTR format, va_list arguments)
{
    va_list measure;
    va_copy(measure, arguments);
#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
#endif
    // Measuring consumes its argument list, hence the copy. For "%d" with 42 it returns 2, so the
    // buffer gets 3 bytes with the terminator.
    const int length = std::vsnprintf(nullptr, 0, format, measure);
    va_end(measure);
    if (length < 0) {
        m_text.clear();
        return;
    }
    std::vector<char> buffer(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif
    m_text.assign(buffer.data(), static_cast<std::size_t>(length));
}

// A missing or empty resource clears the previous text and returns FALSE.
BOOL CString::LoadString(UINT id)
{
    // String resources hold at most 65535 characters, each at most four bytes.
    std::vector<char> buffer(4 * 65536);
    const int length =
        ::LoadStringA(AfxGetResourceHandle(), id, buffer.data(), static_cast<int>(buffer.size()));
    m_text.assign(buffer.data(), length > 0 ? static_cast<std::size_t>(length) : 0);
    return length > 0 ? TRUE : FALSE;
}
