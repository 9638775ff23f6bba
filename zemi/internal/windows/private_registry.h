/*
 * Construction clears and creates a scratch key under HKEY_CURRENT_USER, then maps the predefined
 * key onto it; destruction undoes this. In between, the setters and remove work through the
 * scratch key's own handle, while code that opens the predefined key reaches the same values. A
 * test should see ok() return true before it relies on the redirection.
 */
#pragma once
// Tests: redirects one of the process's predefined registry keys
// (HKEY_CURRENT_USER, HKEY_CLASSES_ROOT) to a scratch key for the holder's
// life, so a test writes exactly the settings the code under test reads.

#include "zemi/internal/windows/sys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace zemi::windows {

class privateRegistry {
 public:
  explicit privateRegistry(HKEY predefined = HKEY_CURRENT_USER)
      : predefined_(predefined),
        path_(L"Software\\TideboxTests\\" + std::to_wstring(::GetCurrentProcessId()) + L"-" +
              std::to_wstring(reinterpret_cast<std::uintptr_t>(predefined) & 0xFF)) {
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
    // The override is tried only after the key was created, so root_ is valid there. The path's
    // last number is the predefined handle's low byte: 1 for HKEY_CURRENT_USER, 0 for
    // HKEY_CLASSES_ROOT.
    ok_ = ::RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &root_,
                            nullptr) == ERROR_SUCCESS &&
          ::RegOverridePredefKey(predefined_, root_) == ERROR_SUCCESS;
  }
  // The override is lifted first: while HKEY_CURRENT_USER is redirected, path_ would be looked up
  // inside the scratch key and the deletion would miss it.
  ~privateRegistry() {
    ::RegOverridePredefKey(predefined_, nullptr);
    if (root_) ::RegCloseKey(root_);
    ::RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
  }
  privateRegistry(const privateRegistry&) = delete;
  privateRegistry& operator=(const privateRegistry&) = delete;

  bool ok() const { return ok_; }
  void set(const wchar_t* subkey, const wchar_t* name, DWORD type, const void* data, DWORD size) {
    HKEY key = nullptr;
    // A failed ASSERT_EQ returns from this method only; the calling test carries on.
    ASSERT_EQ(::RegCreateKeyExW(root_, subkey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(::RegSetValueExW(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    ::RegCloseKey(key);
  }
  void set(const wchar_t* subkey, const wchar_t* name, DWORD value) {
    set(subkey, name, REG_DWORD, &value, sizeof(value));
  }
  // A REG_SZ value with its terminating NUL.
  void setText(const wchar_t* subkey, const wchar_t* name, const std::wstring& value) {
    set(subkey, name, REG_SZ, value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
  }
  void remove(const wchar_t* subkey, const wchar_t* name) { ::RegDeleteKeyValueW(root_, subkey, name); }

 private:
  HKEY predefined_;
  std::wstring path_;
  HKEY root_ = nullptr;
  bool ok_ = false;
};

}  // namespace zemi::windows
