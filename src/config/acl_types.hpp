// Value types of the permission system shared by the catalogue, the resolved
// permission set and the authorization check: the caller's origin, execution contexts,
// grant entries, the list of grants that admits a call, and scope entries.
//
// All of these are plain values. Grant entries live inside the immutable permission
// set for the life of the process, so pointers to them stay valid wherever a call
// carries them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "support/glob.hpp"
#include "support/json.hpp"
#include "support/url.hpp"
#include "support/url_pattern.hpp"

namespace tenquill::config {

// Where a call comes from: content the shell stands behind, or any other page.
enum class OriginKind { local, remote };

// The classified origin of one call. `url` is the caller URL the origin was classified
// from; it is borrowed from the request and valid only while the call is decided.
struct Origin {
  OriginKind kind = OriginKind::local;
  const support::Url* url = nullptr;

  bool is_local() const { return kind == OriginKind::local; }
};

// A remote capability's URL pattern, compiled once when the permission set is built,
// together with the text it was compiled from.
struct RemoteUrlPattern {
  std::string source;
  support::UrlPattern pattern;
};

// The execution context of a grant: local, or remote with one URL pattern.
struct ExecutionContext {
  std::shared_ptr<const RemoteUrlPattern> remote;  // null for a local context

  bool is_local() const { return remote == nullptr; }
  // Local matches local; remote matches a remote origin whose URL the pattern accepts.
  bool matches(const Origin& origin) const;
};

using LabelPatterns = std::vector<support::GlobPattern>;

// One grant of a command by one capability (one per URL pattern of a remote one).
// The label patterns are compiled once per capability and shared by all of its grants.
struct GrantEntry {
  ExecutionContext context;
  std::shared_ptr<const LabelPatterns> windows;
  std::shared_ptr<const LabelPatterns> webviews;
  std::optional<std::uint64_t> scope_id;  // names a command scope of the permission set

  // Whether a web-view pattern matches `webview_label` or a window pattern matches
  // `window_label`.
  bool applies_to(std::string_view window_label, std::string_view webview_label) const;
};

// The grant entries that admit a call, in table order. Most commands have one or two
// grants, so a few are held inline and a decision does not allocate for them.
class GrantList {
 public:
  GrantList() = default;
  GrantList(const GrantList&) = default;
  GrantList& operator=(const GrantList&) = default;
  // A moved-from list is empty.
  GrantList(GrantList&& other) noexcept
      : inline_(other.inline_), overflow_(std::move(other.overflow_)), size_(std::exchange(other.size_, 0)) {}
  GrantList& operator=(GrantList&& other) noexcept {
    inline_ = other.inline_;
    overflow_ = std::move(other.overflow_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }

  void push_back(const GrantEntry* entry);

  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const GrantEntry& operator[](std::size_t i) const { return *data()[i]; }
  std::span<const GrantEntry* const> entries() const { return {data(), size_}; }

 private:
  static constexpr std::size_t kInlineCapacity = 4;

  const GrantEntry* const* data() const { return size_ <= kInlineCapacity ? inline_.data() : overflow_.data(); }

  std::array<const GrantEntry*, kInlineCapacity> inline_{};
  std::vector<const GrantEntry*> overflow_;  // all entries, once there are more than fit inline
  std::size_t size_ = 0;
};

// The allow and deny entries of a scope. The resolved set holds them as JSON; a
// service converts them into its own entry type (see PermissionSet::global_scope).
template <class Entry>
struct ScopeEntries {
  std::vector<Entry> allow;
  std::vector<Entry> deny;
};

using RawScope = ScopeEntries<support::Json>;

}  // namespace tenquill::config
