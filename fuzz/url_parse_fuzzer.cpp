// Parses arbitrary bytes as a URL, alone and against fixed bases, and checks what must
// hold for every URL: its href parses to itself, and a relative reference to it from
// a base resolves back to it. Input the short way for serialized origins takes must
// come out of the full parser the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "support/url.hpp"

namespace {

using tenquill::support::relative_reference;
using tenquill::support::Url;

void require(bool condition) {
  if (!condition) std::abort();
}

void check(const Url& url) {
  auto again = Url::parse(url.href());
  require(again.ok());
  require(again->href() == url.href());
  require(again->pathname() == url.pathname() && again->host() == url.host() && again->search() == url.search());
  (void)url.origin();
}

void check_reference(const Url& base, const Url& url) {
  const auto reference = relative_reference(base, url);
  if (!reference) return;
  auto resolved = Url::parse(*reference, &base);
  require(resolved.ok());
  require(resolved->href() == url.href());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  static const Url kBases[] = {
      Url::parse("https://app.tenquill.app/a/b/c?q#f").value(),
      Url::parse("file:///C:/dir/file").value(),
      Url::parse("sc://host/p/q").value(),
      Url::parse("sc:/x/y").value(),
      Url::parse("mailto:someone").value(),
  };
  if (auto origin = Url::parse_serialized_origin(input)) {
    auto full = Url::parse_full(input);
    require(full.ok());
    require(origin->href() == full->href() && origin->host() == full->host() && origin->port() == full->port() &&
            origin->pathname() == full->pathname() && origin->origin() == full->origin());
  }
  auto alone = Url::parse(input);
  if (alone) {
    check(*alone);
    for (const Url& base : kBases) check_reference(base, *alone);
  }
  for (const Url& base : kBases) {
    auto relative = Url::parse(input, &base);
    if (!relative) continue;
    check(*relative);
    check_reference(base, *relative);
    if (alone) check_reference(*alone, *relative);
  }
  return 0;
}
