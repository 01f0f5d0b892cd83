#pragma once
// A stand-in for systemctl, put first on PATH: it appends each run's arguments as one line to
// $FAKE_LOG and keeps the timer's enabled state as the file $FAKE_STATE/enabled. Set
// FAKE_DETAIL for the is-enabled answer, FAKE_FAIL to make enable and disable fail and
// FAKE_SLEEP to make every run slow.
namespace kavro::testing {

inline constexpr const char* kFakeSystemctl = R"(#!/bin/sh
for arg in "$@"; do printf '%s ' "$arg"; done >> "$FAKE_LOG"
echo >> "$FAKE_LOG"
[ -n "$FAKE_SLEEP" ] && sleep "$FAKE_SLEEP"
shift 2
case "$1" in
  is-enabled)
    if [ -e "$FAKE_STATE/enabled" ]; then printf '%s' "${FAKE_DETAIL:-  enabled
}"; exit 0; fi
    echo disabled; exit 1 ;;
  enable) [ -n "$FAKE_FAIL" ] && exit 1; touch "$FAKE_STATE/enabled" ;;
  disable) [ -n "$FAKE_FAIL" ] && exit 4; rm -f "$FAKE_STATE/enabled" ;;
esac
exit 0
)";

}  // namespace kavro::testing
