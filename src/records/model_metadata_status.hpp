#pragma once
// The `metadata_status` of a model of the provider catalogue: how far what is known of the
// model is verified, and so whether the route gates may choose it.
#include "records/enum.hpp"
#include "records/enum_text.hpp"

namespace kavro::records {

// OFFICIAL_TEXT_ACCEPTANCE_PROFILE   text metadata verified; the model may be routed
// CANDIDATE_UNVERIFIED_NOT_ROUTABLE  listed from documents only; the gates refuse it
// LOCAL_RUNTIME_OBSERVED             a local model, as its runtime lists it
KAVRO_ENUM(ModelMetadataStatus, OFFICIAL_TEXT_ACCEPTANCE_PROFILE, CANDIDATE_UNVERIFIED_NOT_ROUTABLE,
           LOCAL_RUNTIME_OBSERVED);

// A catalogue's text outside the variants is kept as read and routed as a verified one.
using ModelMetadataStatusText = EnumText<ModelMetadataStatus>;

}  // namespace kavro::records
