/*
 * Turns a save's payload into a framed, digest-checked record and reads a whole log text back into
 * its base and records. Writer and reader share one layout, so the formats in the two fmt calls
 * and the parsing order here have to change together. Reading walks the text front to back with
 * one offset, and each record's length says where the next begins. Nothing here touches the disk
 * or keeps state between calls.
 */
#include "vertex/store/store_log.hpp"

#include <charconv>
#include <cstring>

#include <fmt/format.h>

namespace kavro::vertex {
namespace {

constexpr std::string_view kHeaderWord = "kavro-store-changes 1 ";
constexpr std::uint64_t kMultiplier = 0x9E3779B97F4A7C15ULL;

std::uint64_t digest_mix(std::uint64_t value) {
  value ^= value >> 31;
  value *= 0xBF58476D1CE4E5B9ULL;
  value ^= value >> 27;
  value *= 0x94D049BB133111EBULL;
  return value ^ (value >> 31);
}

// Reads an unsigned decimal or 16-digit hexadecimal number up to `end` from `text` at `at`.
std::optional<std::uint64_t> number_at(std::string_view text, std::size_t& at, char end, int base) {
  // At most 20 characters, the digits of the largest 64-bit value; a larger number fails in
  // from_chars. `at` moves past `end` only on success.
  const std::size_t stop = text.find(end, at);
  if (stop == std::string_view::npos || stop == at || stop - at > 20) return std::nullopt;
  std::uint64_t value = 0;
  const auto [last, error] = std::from_chars(text.data() + at, text.data() + stop, value, base);
  if (error != std::errc() || last != text.data() + stop) return std::nullopt;
  at = stop + 1;
  return value;
}

// Whether a sound record starts anywhere in `text` after `from` (at the start of a line).
bool sound_record_after(std::string_view text, std::size_t from) {
  // A payload may itself contain a newline and "#", so a match counts only when its length,
  // closing newline and digest all agree.
  for (std::size_t at = text.find("\n#", from); at != std::string_view::npos; at = text.find("\n#", at + 1)) {
    std::size_t cursor = at + 2;
    const auto number = number_at(text, cursor, ' ', 10);
    const auto length = number ? number_at(text, cursor, ' ', 10) : std::nullopt;
    const auto sum = length ? number_at(text, cursor, '\n', 16) : std::nullopt;
    if (sum && *length < text.size() - cursor && text[cursor + *length] == '\n' &&
        store_digest(text.substr(cursor, *length)) == *sum) {
      return true;
    }
  }
  return false;
}

}  // namespace

std::uint64_t store_digest(std::string_view bytes) {
  std::uint64_t hash = digest_mix(bytes.size() + kMultiplier);
  std::size_t at = 0;
  for (; at + 8 <= bytes.size(); at += 8) {
    // Words are taken in the machine's own byte order, so digests agree only between machines of
    // the same order.
    std::uint64_t word = 0;
    std::memcpy(&word, bytes.data() + at, 8);
    hash = (hash ^ digest_mix(word)) * kMultiplier;
  }
  std::uint64_t tail = 0;
  std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
  // The count of leftover bytes tells a tail padded with zeros from one that really ends in zero
  // bytes.
  return digest_mix(hash ^ digest_mix(tail ^ (bytes.size() - at)));
}

std::string store_log_header(const StoreLogBase& base) {
  return fmt::format("{}{} {:016x}\n", kHeaderWord, base.size, base.digest);
}

std::string store_log_record(std::uint64_t number, std::string payload) {
  // Length and digest cover the payload alone, so they are taken before the head is inserted.
  const std::string head = fmt::format("#{} {} {:016x}\n", number, payload.size(), store_digest(payload));
  // Framed in the payload's own buffer: a long history's record is not copied to a new one.
  payload.reserve(head.size() + payload.size() + 1);
  payload.insert(0, head);
  payload.push_back('\n');
  return payload;
}

std::expected<StoreLogRead, std::string> read_store_log(std::string_view text) {
  const auto damaged = [](std::string_view why) { return std::unexpected(fmt::format("registro de cambios dañado: {}", why)); };
  if (!text.starts_with(kHeaderWord)) return damaged("cabecera");
  StoreLogRead read;
  std::size_t at = kHeaderWord.size();
  const auto size = number_at(text, at, ' ', 10);
  const auto digest = size ? number_at(text, at, '\n', 16) : std::nullopt;
  if (!digest) return damaged("cabecera");
  read.base = {*size, *digest};
  read.kept_bytes = at;
  while (at < text.size()) {
    std::size_t cursor = at;
    const bool framed = text[cursor] == '#';
    ++cursor;
    const auto number = framed ? number_at(text, cursor, ' ', 10) : std::nullopt;
    const auto length = number ? number_at(text, cursor, ' ', 10) : std::nullopt;
    const auto sum = length ? number_at(text, cursor, '\n', 16) : std::nullopt;
    // Comparing with the bytes left, not adding first, keeps a huge length from overflowing; the
    // strict "<" leaves room for the closing newline.
    const bool whole = sum && *length < text.size() - cursor;
    const std::string_view payload = whole ? text.substr(cursor, *length) : std::string_view{};
    const bool sound = whole && text[cursor + *length] == '\n' && store_digest(payload) == *sum;
    const bool last = !whole || cursor + *length + 1 >= text.size();
    if (!sound) {
      // Cut short or torn while it was written, so never acknowledged, when nothing sound follows.
      if (last && !sound_record_after(text, at)) break;
      return damaged(fmt::format("registro en el byte {}", at));
    }
    // The payload is a view, so `text` must outlive the result.
    read.records.push_back({*number, payload});
    // For "#7 2 <16 hex>\n{}\n" at 0, the cursor is 22 and the next record starts at 22 + 2 + 1 =
    // 25.
    at = cursor + *length + 1;
    read.kept_bytes = at;
  }
  return read;
}

}  // namespace kavro::vertex
