#pragma once
// What the fake Word program (winword.exe) and its test-side helper agree on.
//
//   winword.exe <title> <folder> <start> <end> [--fail NAME[#n]]... [--no-document]
//
// <folder> holds "document", the UTF-8 markup of the text (see model.h), written
// by the helper before the start. The program appends every object-model call and
// every key-down its document window gets to "record" (one UTF-8 line each,
// "WM_KEYDOWN <vk>" for keys) and rewrites "state" after each change: the line
// "<start> <end>" followed by the markup. --no-document puts an edit control where
// Word's document window ("_WwG") would be.
#include <windows.h>

namespace mirtel::fakeword {

inline constexpr wchar_t FRAME_CLASS[] = L"Mirtel.FakeWord";
inline constexpr wchar_t DOCUMENT_CLASS[] = L"_WwG";
// Sent to the frame: take the foreground and focus the document window; returns
// FOCUSED when both hold. STATE_MESSAGE only asks.
inline constexpr UINT ACTIVATE_MESSAGE = WM_APP + 0x120;
inline constexpr UINT STATE_MESSAGE = WM_APP + 0x121;
inline constexpr LRESULT FOCUSED = 3;

}  // namespace mirtel::fakeword
