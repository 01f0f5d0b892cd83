import { describe, expect, it } from "vitest";
import { errorMessageKey } from "./errorKeys";

describe("errorMessageKey", () => {
  it.each([
    ["NATIVE_WORKSPACE_POLICY_REQUIRED", "errPrivacy"],
    ["Error: ROOT_PERMISSION_REQUIRED", "errFiles"],
    ["Error: NATIVE_APP_REQUIRED", "errOffline"],
    ["Conversación inexistente", "errGeneric"],
    ["SENSITIVE_CONTENT_BLOCKED", "errSensitive"],
    ["MEMORY_DELETE_DENIED", "errGeneric"],
    ["CANCELLED", "errDenied"],
    // Lower case is upper-cased first; the earlier group wins when two match.
    ["provider_http_401", "errCredential"],
    ["PRICE_EXPIRED_BUDGET", "errPrice"],
    ["INVALID_FLOW", "errInvalid"],
    ["Unexpected token in JSON at position 3", "errInvalid"],
    ["NO_ELIGIBLE_MODEL", "errProvider"],
    ["SIZE_LIMIT", "errModel"],
    ["PROVIDER_TIMEOUT", "errOffline"],
    ["", "errGeneric"],
  ])("%j → %s", (text, key) => {
    expect(errorMessageKey(text)).toBe(key);
  });
});
