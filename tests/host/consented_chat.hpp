#pragma once
// A home in which a chat turn can run against the fake cloud service: a store whose user accepted
// the cloud connection, holding one chat, and application-default credentials the fake accepts.
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "host/host_client.hpp"

namespace kavro::testing {

// Writes the store, with one chat `chat_id` (named "Chat", model "gemini-3.7-flash", thinking
// "LOW") holding `messages`, where the host reads it under `home`, and the credentials at
// `home`/adc.json.
void write_consented_chat(const std::filesystem::path& home, const std::string& chat_id = "c1",
                          const std::vector<nlohmann::json>& messages = {});

// The store file that write_consented_chat writes under `home`.
std::filesystem::path consented_store_file(const std::filesystem::path& home);

// Points the host of `options` at those credentials (GOOGLE_APPLICATION_CREDENTIALS).
void use_test_credentials(HostOptions& options);

}  // namespace kavro::testing
