#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>

#include "support/json.hpp"
#include "support/url.hpp"

using tenquill::support::Json;
using tenquill::support::relative_reference;
using tenquill::support::Url;

namespace {

Json load_vectors(const std::string& name) {
  std::ifstream file(std::string(TENQUILL_TEST_DATA_DIR) + "/wpt/" + name, std::ios::binary);
  std::stringstream text;
  text << file.rdbuf();
  auto parsed = tenquill::support::parse_json(text.str());
  EXPECT_TRUE(parsed.ok()) << name << ": " << (parsed.ok() ? "" : parsed.error().message);
  return parsed.ok() ? *parsed : Json::array();
}

// Rows of the conformance data this parser is known to get wrong, by index, with the reason.
const std::map<std::size_t, const char*> kUrlExpectedFailures = {};
const std::map<std::size_t, const char*> kToAsciiExpectedFailures = {
    {25,
     "\"1.\u064A\": ICU 72's CheckBidi applies RFC 5893 rule 1 to the digit-only label of a Bidi domain name and "
     "rejects the host; the data expects it to pass"},
};

std::string describe(std::size_t index, const Json& row) {
  std::string text = "row " + std::to_string(index) + " input " + row.value("input", std::string{});
  if (row.contains("base") && row["base"].is_string()) text += " base " + row["base"].get<std::string>();
  return text;
}

// Checks one row; returns the first mismatch, or an empty text.
std::string check_url_row(const Json& row) {
  std::optional<Url> base;
  if (row.contains("base") && row["base"].is_string()) {
    auto parsed_base = Url::parse(row["base"].get<std::string>());
    if (!parsed_base) return row.value("failure", false) ? "" : "base does not parse";
    base = *parsed_base;
  }
  auto url = Url::parse(row["input"].get<std::string>(), base ? &*base : nullptr);
  if (row.value("failure", false)) {
    if (url) return "parsed as " + url->href() + " but should fail";
    if (url.error().message != "Invalid URL") return "failed with " + url.error().message;
    return "";
  }
  if (!url) return "failed to parse";
  const std::pair<const char*, std::string> actual[] = {
      {"href", url->href()},         {"protocol", url->protocol()}, {"username", url->username()},
      {"password", url->password()}, {"host", url->host()},         {"hostname", url->hostname()},
      {"port", url->port()},         {"pathname", url->pathname()}, {"search", url->search()},
      {"hash", url->hash()},         {"origin", url->origin()},
  };
  for (const auto& [name, value] : actual) {
    if (!row.contains(name)) continue;
    if (row[name].get<std::string>() != value) {
      return std::string(name) + " is \"" + value + "\", expected \"" + row[name].get<std::string>() + "\"";
    }
  }
  // Serializing is a fixed point: the href parses to itself.
  auto again = Url::parse(url->href());
  if (!again) return "href does not parse again";
  if (again->href() != url->href()) return "href parses again as " + again->href();
  return "";
}

TEST(UrlConformance, every_row_of_the_url_test_data_parses_as_expected) {
  const Json rows = load_vectors("urltestdata.json");
  ASSERT_GT(rows.size(), 0u);
  std::size_t checked = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;  // comments
    ++checked;
    const std::string mismatch = check_url_row(rows[i]);
    const auto expected_failure = kUrlExpectedFailures.find(i);
    if (expected_failure != kUrlExpectedFailures.end()) {
      EXPECT_NE(mismatch, "") << describe(i, rows[i]) << " is marked as failing (" << expected_failure->second
                              << ") but passes";
    } else {
      EXPECT_EQ(mismatch, "") << describe(i, rows[i]);
    }
  }
  EXPECT_EQ(checked, 866u);
}

TEST(UrlConformance, every_row_of_the_to_ascii_data_gives_its_host) {
  const Json rows = load_vectors("toascii.json");
  ASSERT_GT(rows.size(), 0u);
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    const std::string input = rows[i]["input"].get<std::string>();
    std::string mismatch;
    for (const char* scheme : {"https://", "http://", "wss://"}) {
      auto url = Url::parse(scheme + input + "/x");
      if (rows[i]["output"].is_null()) {
        if (url) mismatch = "parsed with host " + url->host() + " but should fail";
      } else if (!url) {
        mismatch = "failed to parse";
      } else if (url->host() != rows[i]["output"].get<std::string>() || url->pathname() != "/x") {
        mismatch = "host is " + url->host();
      }
      if (!mismatch.empty()) {
        mismatch = std::string(scheme) + ": " + mismatch;
        break;
      }
    }
    const auto expected_failure = kToAsciiExpectedFailures.find(i);
    if (expected_failure != kToAsciiExpectedFailures.end()) {
      EXPECT_NE(mismatch, "") << "row " << i << " " << input << " is marked as failing but passes";
    } else {
      EXPECT_EQ(mismatch, "") << "row " << i << " " << input;
    }
  }
}

TEST(UrlConformance, relative_references_between_test_urls_resolve_back) {
  // Every pair of a base and a URL from the data: a reference exists exactly when the
  // documented rule says so, and parsing it against the base gives the URL again.
  const Json rows = load_vectors("urltestdata.json");
  std::size_t references = 0;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const Json& row = rows[i];
    if (!row.is_object() || row.value("failure", false) || !row["base"].is_string()) continue;
    auto base = Url::parse(row["base"].get<std::string>());
    auto url = Url::parse(row["input"].get<std::string>(), base ? &*base : nullptr);
    if (!base || !url) continue;
    const auto reference = relative_reference(*base, *url);
    const bool should_exist = !base->has_opaque_path() && !url->has_opaque_path() && base->scheme() == url->scheme() &&
                              base->host_value() == url->host_value() && base->port_number() == url->port_number();
    if (!reference) {
      // The only documented absence beyond the rule: file URLs no reference resolves to.
      EXPECT_TRUE(!should_exist || base->scheme() == "file") << describe(i, row);
      continue;
    }
    ++references;
    EXPECT_TRUE(should_exist) << describe(i, row) << " gave " << *reference;
    auto resolved = Url::parse(*reference, &*base);
    ASSERT_TRUE(resolved.ok()) << describe(i, row) << " reference " << *reference;
    EXPECT_EQ(resolved->href(), url->href()) << describe(i, row) << " reference " << *reference;
  }
  EXPECT_GT(references, 100u);
}

TEST(UrlConformance, relative_references_between_any_two_test_urls_resolve_back) {
  // All pairs of parsed URLs of the data, so that bases with deep paths, queries,
  // credentials and file drive letters meet URLs of every shape.
  const Json rows = load_vectors("urltestdata.json");
  std::vector<Url> urls;
  for (const Json& row : rows) {
    if (!row.is_object() || row.value("failure", false)) continue;
    auto url = Url::parse(row["href"].get<std::string>());
    if (url) urls.push_back(*url);
  }
  std::size_t references = 0;
  for (const Url& base : urls) {
    for (const Url& url : urls) {
      const auto reference = relative_reference(base, url);
      if (!reference) continue;
      ++references;
      auto resolved = Url::parse(*reference, &base);
      ASSERT_TRUE(resolved.ok()) << base.href() << " to " << url.href() << " gave " << *reference;
      ASSERT_EQ(resolved->href(), url.href()) << base.href() << " to " << url.href() << " gave " << *reference;
    }
  }
  EXPECT_GT(references, urls.size());
}

TEST(RelativeReference, follows_the_documented_rule) {
  struct Case {
    const char* name;
    const char* base;
    const char* url;
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"page_of_the_hosted_origin", "https://app.tenquill.app/", "https://app.tenquill.app/settings?tab=1#top",
       "settings?tab=1#top"},
      {"same_document", "https://app.tenquill.app/a/b", "https://app.tenquill.app/a/b", "b"},
      {"directory_of_the_base", "https://app.tenquill.app/a/b", "https://app.tenquill.app/a/", "./"},
      {"sibling_directory", "https://h/a/b/c", "https://h/a/d/e", "../d/e"},
      {"root", "https://h/a/b/c", "https://h/", "../../"},
      {"segment_that_reads_as_a_scheme", "https://h/a/b", "https://h/a/c:d", "./c:d"},
      {"default_port_is_no_port", "https://h:443/", "https://h/x", "x"},
      {"other_port", "https://h/", "https://h:8443/", std::nullopt},
      {"other_host", "https://app.tenquill.app/", "https://evil.example/", std::nullopt},
      {"other_scheme", "https://app.tenquill.app/", "http://app.tenquill.app/", std::nullopt},
      {"subdomain_is_another_host", "https://tenquill.app/", "https://app.tenquill.app/", std::nullopt},
      {"base_with_an_opaque_path", "mailto:a@b", "mailto:c@d", std::nullopt},
      {"other_credentials", "https://h/a", "https://u:p@h/b", "//u:p@h/b"},
      {"file_on_another_drive", "file:///C:/a/b", "file:///D:/c", "/D:/c"},
      {"deep_link", "tenquill://auth/", "tenquill://auth/callback?code=1", "callback?code=1"},
  };
  for (const auto& c : cases) {
    auto base = Url::parse(c.base);
    auto url = Url::parse(c.url);
    ASSERT_TRUE(base.ok() && url.ok()) << c.name;
    EXPECT_EQ(relative_reference(*base, *url), c.expected) << c.name;
    if (c.expected) {
      auto resolved = Url::parse(*c.expected, &*base);
      ASSERT_TRUE(resolved.ok()) << c.name;
      EXPECT_EQ(resolved->href(), url->href()) << c.name;
    }
  }
}

// Every component of two parse results, or the first that differs.
std::string difference(const tenquill::support::Result<Url>& a, const tenquill::support::Result<Url>& b) {
  if (a.ok() != b.ok()) return a.ok() ? "parsed as " + a->href() + " where the full parser fails" : "failed";
  if (!a.ok()) return a.error().message == b.error().message ? "" : "failed with " + a.error().message;
  const std::pair<const char*, std::pair<std::string, std::string>> parts[] = {
      {"href", {a->href(), b->href()}},
      {"scheme", {a->scheme(), b->scheme()}},
      {"username", {a->username(), b->username()}},
      {"password", {a->password(), b->password()}},
      {"host", {a->host_value().value_or("<none>"), b->host_value().value_or("<none>")}},
      {"port", {a->port(), b->port()}},
      {"pathname", {a->pathname(), b->pathname()}},
      {"query", {a->query().value_or("<none>"), b->query().value_or("<none>")}},
      {"fragment", {a->fragment().value_or("<none>"), b->fragment().value_or("<none>")}},
      {"origin", {a->origin(), b->origin()}},
  };
  for (const auto& [name, values] : parts) {
    if (values.first != values.second)
      return std::string(name) + " is \"" + values.first + "\", not \"" + values.second + "\"";
  }
  if (a->port_number() != b->port_number()) return "port number differs";
  if (a->has_opaque_path() != b->has_opaque_path()) return "opaque path differs";
  return "";
}

TEST(UrlSerializedOrigin, gives_what_the_full_parser_gives_and_leaves_the_rest_to_it) {
  struct Case {
    const char* name;
    std::string input;
    bool short_way;  // whether the serialized-origin path takes the input itself
  };
  const Case cases[] = {
      {"hosted_https", "https://app.tenquill.app", true},
      {"loopback_with_port", "http://127.0.0.1:47615", true},
      {"localhost", "http://localhost", true},
      {"http_default_port", "http://example.com:80", true},
      {"https_default_port", "https://example.com:443", true},
      {"https_with_http_default_port", "https://example.com:80", true},
      {"leading_zeros_in_port", "http://example.com:0080", true},
      {"port_zero", "http://example.com:0", true},
      {"highest_port", "http://example.com:65535", true},
      {"port_out_of_range", "http://example.com:65536", false},
      {"six_digit_port", "http://example.com:000080", false},
      {"empty_port", "http://example.com:", false},
      {"port_with_letters", "http://example.com:8o", false},
      {"hyphens_and_digits", "https://-a-1.2b.example", true},
      {"numeric_labels_before_a_name", "http://1.2.3.example", true},
      {"zero_address", "http://0.0.0.0", true},
      {"address_with_leading_zero", "http://127.0.0.01", false},
      {"octal_address", "http://0177.0.0.1", false},
      {"hex_address", "http://0x7f.0.0.1", false},
      {"short_address", "http://127.1", false},
      {"single_number_host", "http://2130706433", false},
      {"address_part_too_large", "http://256.0.0.1", false},
      {"five_part_address", "http://1.2.3.4.5", false},
      {"last_label_a_hex_number", "http://example.0x1", false},
      {"ipv6", "http://[::1]:8080", false},
      {"ipv6_long_form", "https://[0:0:0:0:0:0:0:1]", false},
      {"uppercase_scheme", "HTTPS://app.tenquill.app", false},
      {"uppercase_host", "https://App.Tenquill.App", false},
      {"idna_host",
       "https://b\xC3\xBC"
       "cher.example",
       false},
      {"punycode_host", "https://xn--bcher-kva.example", false},
      {"invalid_punycode_host", "https://xn--a.example", false},
      {"null_origin", "null", false},
      {"trailing_slash", "https://app.tenquill.app/", false},
      {"trailing_dot", "https://app.tenquill.app.", false},
      {"empty_label", "https://app..tenquill.app", false},
      {"trailing_junk", "https://app.tenquill.app#x", false},
      {"trailing_space", "https://app.tenquill.app ", false},
      {"leading_space", " https://app.tenquill.app", false},
      {"embedded_tab", "https://app.tenq\tuill.app", false},
      {"percent_in_host", "https://app%2Etenquill.app", false},
      {"credentials", "https://user:pass@app.tenquill.app", false},
      {"backslash", "https:\\\\app.tenquill.app", false},
      {"underscore_in_host", "https://a_b.example", false},
      {"forbidden_code_point", "https://a<b.example", false},
      {"no_host", "https://", false},
      {"no_slashes", "https:app.tenquill.app", false},
      {"other_special_scheme", "wss://app.tenquill.app", false},
      {"file_scheme", "file://host", false},
      {"custom_scheme", "tenquill://auth", false},
      {"nul_byte", std::string("https://a\0b.example", 19), false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Url::parse_serialized_origin(c.input).has_value(), c.short_way) << c.name;
    const auto full = Url::parse_full(c.input);
    EXPECT_EQ(difference(Url::parse(c.input), full), "") << c.name;
    if (auto origin = Url::parse_serialized_origin(c.input)) {
      EXPECT_EQ(difference(tenquill::support::Result<Url>(std::move(*origin)), full), "") << c.name;
    }
  }
}

TEST(UrlSerializedOrigin, agrees_with_the_full_parser_on_every_input_of_the_test_data) {
  // Each input of the data alone, with and without a trailing path cut off: whatever
  // the short way takes must come out exactly as from the full parser.
  const Json rows = load_vectors("urltestdata.json");
  ASSERT_GT(rows.size(), 0u);
  bool any_taken = false;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].is_object()) continue;
    const std::string input = rows[i]["input"].get<std::string>();
    for (const std::string& candidate : {input, input.substr(0, input.find('/', input.find("//") + 2))}) {
      if (auto origin = Url::parse_serialized_origin(candidate)) {
        any_taken = true;
        EXPECT_EQ(difference(tenquill::support::Result<Url>(std::move(*origin)), Url::parse_full(candidate)), "")
            << describe(i, rows[i]) << " as " << candidate;
      }
    }
  }
  EXPECT_TRUE(any_taken);
}

TEST(Url, parses_against_a_base_given_as_text_and_reports_the_failure) {
  auto url = Url::parse("../x?y", std::string_view("https://h/a/b/c"));
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://h/a/x?y");
  EXPECT_EQ(Url::parse("x", std::string_view("not a url")).error().message, "Invalid URL");
  EXPECT_EQ(Url::parse("https://exa mple.com/").error().message, "Invalid URL");
}

TEST(Url, reads_invalid_utf8_as_replacement_characters) {
  auto url = Url::parse("https://h/\xFF?\xC3");
  ASSERT_TRUE(url.ok());
  EXPECT_EQ(url->href(), "https://h/%EF%BF%BD?%EF%BF%BD");
}

}  // namespace
