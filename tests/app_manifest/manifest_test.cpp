// The compiled-in manifest, the grant table and the embedded asset table.
#include "app_manifest/app_manifest.hpp"
#include "app_manifest/asset_lookup.hpp"
#include "app_manifest/asset_table.hpp"
#include "app_manifest/permissions.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <optional>
#include <string_view>

namespace kavro::app_manifest {
namespace {

TEST(AppManifestTest, IdentityAndTheMainWindowEntry) {
  auto manifest = load_app_manifest();
  ASSERT_TRUE(manifest) << manifest.error();
  EXPECT_EQ(manifest->product_name, "KAVRO");
  EXPECT_EQ(manifest->version, "0.8.0-alpha.0");
  EXPECT_EQ(manifest->identifier, "com.tarnosk.kavro.desktop.r41");
  ASSERT_EQ(manifest->windows.size(), 1u);
  EXPECT_EQ(manifest->windows[0].label, "main");
  EXPECT_EQ(manifest->capabilities, std::vector<std::string>{"default"});
  const std::string csp = csp_text(manifest->csp);
  EXPECT_EQ(csp.rfind("default-src 'self'; script-src 'self'; style-src 'self' 'unsafe-inline'; connect-src ", 0), 0u);
  EXPECT_NE(csp.find("; object-src 'none'; base-uri 'none'; form-action 'none'"), std::string::npos);
}

TEST(GrantTableTest, GrantsTheServedCommandsAndTheTwoEventCommandsOnly) {
  auto table = build_grant_table();
  ASSERT_TRUE(table) << table.error();
  const auto granted = table->granted_commands();
  EXPECT_EQ(granted.size(), 79u);
  EXPECT_TRUE(std::is_sorted(granted.begin(), granted.end()));
  EXPECT_EQ(std::count(granted.begin(), granted.end(), "provider_chat"), 0);
  EXPECT_EQ(std::count(granted.begin(), granted.end(), "plugin:event|listen"), 1);
  EXPECT_EQ(table->permission_identifiers().size(), 158u);
  EXPECT_EQ(allow_permission_id("agent_open_artifact"), "allow-agent-open-artifact");

  struct Row {
    std::string command, window;
    bool local;
    bool allowed;
  };
  for (const auto& row : std::vector<Row>{{"vertex_send", "chat-1", true, true},
                                          {"vertex_send", "chat", true, false},
                                          {"vertex_send", "chatx-1", true, false},
                                          {"vertex_send", "main", false, false},  // a remote page
                                          {"provider_models", "main", true, false},
                                          {"plugin:event|emit", "main", true, false},
                                          {"computer_running", "computer", true, true}}) {
    auto checked = table->check(row.command, row.window, row.window, row.local);
    EXPECT_EQ(checked.has_value(), row.allowed) << row.command << " " << row.window;
    if (!checked) {
      EXPECT_EQ(checked.error(), "Command " + row.command + " not allowed by ACL");
    }
  }
}

// The key of the first packed asset with this ending ("/assets/index-….css" once built).
std::string packed_key_ending(std::string_view ending) {
  for (const auto& entry : asset_entries()) {
    if (entry.key.starts_with("/assets/") && entry.key.ends_with(ending)) return std::string(entry.key);
  }
  return {};
}

TEST(AssetLookupTest, PathsResolveByTableLookupInTheDocumentedOrder) {
  auto manifest = *load_app_manifest();
  const std::string css_key = packed_key_ending(".css");
  const std::string js_key = packed_key_ending(".js");
  ASSERT_FALSE(css_key.empty());
  ASSERT_FALSE(js_key.empty());
  std::string encoded_css = css_key;
  encoded_css.replace(encoded_css.rfind('.'), 1, "%2E");
  std::string upper_css = css_key;
  upper_css.replace(1, 6, "ASSETS");
  struct Row {
    std::string path, key;
  };
  for (const auto& row : std::vector<Row>{{"", "/index.html"},
                                          {"/", "/index.html"},
                                          {"/index", "/index.html"},
                                          {"/index.html/", "/index.html"},
                                          {"/no/such/path", "/index.html"},
                                          {"/../../etc/passwd", "/index.html"},
                                          {"/%2e%2e/%2e%2e/etc/passwd", "/index.html"},
                                          {encoded_css, css_key},
                                          {css_key, css_key},
                                          {upper_css, "/index.html"},
                                          {"/favicon.svg", "/favicon.svg"}}) {
    auto served = resolve_asset(row.path, manifest);
    ASSERT_TRUE(served) << row.path;
    EXPECT_EQ(served->key, row.key) << row.path;
  }
  auto page = resolve_asset("/", manifest);
  EXPECT_EQ(page->mime, "text/html");
  // The page is the interface's mount point and nothing else: its body holds only the root, and
  // no style is written into the page itself.
  const std::size_t body = page->bytes.find("<body>");
  const std::size_t body_end = page->bytes.find("</body>");
  ASSERT_NE(body, std::string::npos);
  ASSERT_NE(body_end, std::string::npos);
  std::string inside = page->bytes.substr(body + 6, body_end - body - 6);
  std::erase_if(inside, [](unsigned char c) { return std::isspace(c); });
  EXPECT_EQ(inside, "<divid=\"root\"></div>");
  EXPECT_EQ(page->bytes.find("<style"), std::string::npos);
  ASSERT_TRUE(page->csp);
  // 'self' and exactly one hash source, that of the one script file.
  ASSERT_EQ(global_script_hashes().size(), 1u);
  EXPECT_NE(page->csp->find("script-src 'self' " + std::string(global_script_hashes()[0]) + ";"), std::string::npos);
  auto css = resolve_asset(css_key, manifest);
  EXPECT_EQ(css->mime, "text/css");
  EXPECT_FALSE(css->csp);
  EXPECT_EQ(resolve_asset(js_key, manifest)->mime, "text/javascript");
}

// The width, height, bit depth and colour type of a PNG's header chunk; none when it is no PNG.
std::optional<std::array<unsigned, 4>> png_header(std::string_view bytes) {
  if (bytes.size() < 26 || bytes.substr(0, 8) != "\x89PNG\r\n\x1a\n" || bytes.substr(12, 4) != "IHDR") return std::nullopt;
  auto byte = [&](std::size_t at) { return static_cast<unsigned>(static_cast<unsigned char>(bytes[at])); };
  auto big_endian = [&](std::size_t at) { return byte(at) << 24 | byte(at + 1) << 16 | byte(at + 2) << 8 | byte(at + 3); };
  return std::array<unsigned, 4>{big_endian(16), big_endian(20), byte(24), byte(25)};
}

TEST(AssetLookupTest, TheProductImagesAreBuiltAsPngsOfTheirSizeWithAlpha) {
  auto manifest = *load_app_manifest();
  struct Row {
    std::string key;
    unsigned width, height;
  };
  for (const auto& row : std::vector<Row>{{"/favicon.png", 64, 64}, {"/assets/kavro-horizontal-dark.png", 589, 176}}) {
    auto served = resolve_asset(row.key, manifest);
    ASSERT_TRUE(served) << row.key;
    EXPECT_EQ(served->key, row.key);
    EXPECT_EQ(served->mime, "image/png") << row.key;
    EXPECT_FALSE(served->csp) << row.key;
    // 8-bit RGBA (colour type 6).
    EXPECT_EQ(png_header(served->bytes), (std::array<unsigned, 4>{row.width, row.height, 8, 6})) << row.key;
  }
  auto mark = resolve_asset("/favicon.svg", manifest);
  ASSERT_TRUE(mark);
  EXPECT_EQ(mark->mime, "image/svg+xml");
}

TEST(AssetLookupTest, TypesComeFromContentThenExtension) {
  EXPECT_EQ(asset_mime_type("/a.bin", "\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(asset_mime_type("/a.woff2", "wOF2...."), "application/font-woff");
  EXPECT_EQ(asset_mime_type("/a.woff", "wOFF...."), "application/font-woff");
  EXPECT_EQ(asset_mime_type("/a.ttf", std::string("\x00\x01\x00\x00rest", 8)), "application/font-sfnt");
  EXPECT_EQ(asset_mime_type("/a.svg", "<!doctype html><svg/>"), "image/svg+xml");
  EXPECT_EQ(asset_mime_type("/page", "  <!DOCTYPE html><html>"), "text/html");
  EXPECT_EQ(asset_mime_type("/x.js", "export const a = 1;"), "text/javascript");
  EXPECT_EQ(asset_mime_type("/x.css", "body{}"), "text/css");
  EXPECT_EQ(percent_decode("%41%zz%4"), "A%zz%4");
}

}  // namespace
}  // namespace kavro::app_manifest
