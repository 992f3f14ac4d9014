// What every program that drives Orvane's COM DLLs as their client does (the
// thumbnail provider's and the WIC decoder's test drivers, and their timers
// in bench/): COM started for a scope, interface pointers released, streams
// over a file and over bytes, a DLL's class factory reached without the
// registry, paths and text in Windows' terms, and another program run to its
// end, as Explorer, WIC and the shell do those things.
#pragma once

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace psdtest {

// COM initialised on this thread for the object's life.
class ComInitialised {
   public:
    explicit ComInitialised(DWORD model = COINIT_MULTITHREADED) { CoInitializeEx(nullptr, model); }
    ~ComInitialised() { CoUninitialize(); }
    ComInitialised(const ComInitialised&) = delete;
    ComInitialised& operator=(const ComInitialised&) = delete;
};

// An interface pointer released when it goes or is filled again (&held
// hands a call its slot).
template <class Interface>
class Held {
   public:
    Held() = default;
    ~Held() { Reset(); }
    Held(const Held&) = delete;
    Held& operator=(const Held&) = delete;
    Interface** operator&()
    {
        Reset();
        return &m_pointer;
    }
    Interface* operator->() const { return m_pointer; }
    Interface* Get() const { return m_pointer; }
    void Reset()
    {
        if (m_pointer != nullptr) {
            m_pointer->Release();
            m_pointer = nullptr;
        }
    }

   private:
    Interface* m_pointer = nullptr;
};

// Text in the ANSI code page as UTF-16.
std::wstring Wide(const std::string& text);

// A Unix path as Wine shows it (drive Z:), a Windows path as it is.
std::string WindowsPath(std::string path);

// The folder for temporary files, ending in a backslash.
std::string TempFolder();

// A read-only stream over the file as the shell opens one for a handler
// (SHCreateStreamOnFileEx, others may read it meanwhile); its HRESULT.
HRESULT OpenFileStream(const std::wstring& path, IStream** stream);

// A stream over a copy of the bytes (SHCreateMemStream); null when it cannot
// be made.
IStream* MemoryStream(const std::vector<std::uint8_t>& bytes);

// The class's factory from the DLL's own DllGetClassObject, the DLL loaded
// here (and left loaded); null when the DLL, its export or the class is
// missing. `module`, where given, receives the DLL's handle.
IClassFactory* DllClassFactory(const char* dll, REFCLSID clsid, HMODULE* module = nullptr);

// Runs the command line with no window and no standard handles (what it
// prints goes nowhere) and waits for its end: its exit code, or -1 when it
// could not be started.
long RunProgram(std::string command);

}  // namespace psdtest
