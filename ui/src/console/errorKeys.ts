// Which message of the catalogue explains a failure: the first group of codes found in its text.
export type ErrorKey =
  | "errSensitive"
  | "errDenied"
  | "errPrice"
  | "errBudget"
  | "errPrivacy"
  | "errCredential"
  | "errFiles"
  | "errModel"
  | "errProvider"
  | "errInvalid"
  | "errOffline"
  | "errGeneric";

// In this order: a text holding codes of two groups takes the earlier group.
const PATTERNS: ReadonlyArray<[ErrorKey, readonly string[]]> = [
  ["errSensitive", ["SENSITIVE", "SECRET"]],
  ["errDenied", ["CONSENT_DENIED", "CANCELLED", "ENTRY_CANCELLED"]],
  ["errPrice", ["PRICE", "PRICING", "TARIFF"]],
  ["errBudget", ["BUDGET", "RESERVATION"]],
  ["errPrivacy", ["PRIVACY", "REGION", "POLICY_REQUIRED", "POLICY_NOT", "WORKSPACE_POLICY"]],
  ["errCredential", ["AUTHENTICATION", "CREDENTIAL", "401", "403"]],
  ["errFiles", ["ROOT", "PATH", "FILE", "SCOPE", "LINK", "WORKSPACE_NOT_AUTHORIZED"]],
  ["errModel", ["CAPABILITY", "CONTEXT", "MODALITY", "SIZE_LIMIT"]],
  ["errProvider", ["NO_ELIGIBLE", "NO_MODEL", "NOT_CONNECTED", "MODEL_UNAVAILABLE"]],
  ["errInvalid", ["INVALID_FLOW", "FLOW_SIZE", "JSON"]],
  ["errOffline", ["TIMEOUT", "NETWORK", "TRANSPORT", "429", "500", "502", "503", "504", "NATIVE_APP_REQUIRED"]],
];

export function errorMessageKey(error: string): ErrorKey {
  const text = error.toUpperCase();
  for (const [key, patterns] of PATTERNS) if (patterns.some((pattern) => text.includes(pattern))) return key;
  return "errGeneric";
}
