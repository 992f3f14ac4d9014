// The identifiers Orvane's WIC decoder and property handler are known by:
// their classes, the container format WIC names PSD documents by, and the
// vendor the decoder's registration names.
#pragma once

#include <windows.h>

// {1214140a-9939-48e1-b34b-caa120cba9db}
inline constexpr CLSID kPsdDecoderClsid = {
    0x1214140a, 0x9939, 0x48e1, {0xb3, 0x4b, 0xca, 0xa1, 0x20, 0xcb, 0xa9, 0xdb}};
// {213f8f0d-8134-4ae1-92ec-ead602416580}
inline constexpr GUID kPsdContainerFormat = {
    0x213f8f0d, 0x8134, 0x4ae1, {0x92, 0xec, 0xea, 0xd6, 0x02, 0x41, 0x65, 0x80}};
// {e37b8ba8-5360-4cb4-8b00-b540b48b3180}
inline constexpr CLSID kPsdPropertyHandlerClsid = {
    0xe37b8ba8, 0x5360, 0x4cb4, {0x8b, 0x00, 0xb5, 0x40, 0xb4, 0x8b, 0x31, 0x80}};
// {9f0c3b5e-3c1a-4d7e-8a55-6b0f2f1e4c21}
inline constexpr GUID kOrvaneVendor = {
    0x9f0c3b5e, 0x3c1a, 0x4d7e, {0x8a, 0x55, 0x6b, 0x0f, 0x2f, 0x1e, 0x4c, 0x21}};

inline constexpr wchar_t kPsdDecoderClsidText[] = L"{1214140a-9939-48e1-b34b-caa120cba9db}";
inline constexpr wchar_t kPsdContainerFormatText[] = L"{213f8f0d-8134-4ae1-92ec-ead602416580}";
inline constexpr wchar_t kPsdPropertyHandlerClsidText[] = L"{e37b8ba8-5360-4cb4-8b00-b540b48b3180}";
inline constexpr wchar_t kOrvaneVendorText[] = L"{9f0c3b5e-3c1a-4d7e-8a55-6b0f2f1e4c21}";
