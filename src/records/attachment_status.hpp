#pragma once
// The `status` of a chat's attachment record, as far as the intake and a turn read it, written
// as the variant's name.
#include "records/enum.hpp"
#include "records/enum_text.hpp"

namespace kavro::records {

// Neither gives its digest to a turn:
// LOCAL_ANALYSIS_BLOCKED   its local analysis was blocked
// LOCAL_ONLY_NOT_ANALYZED  it waits for local analysis
// The local analysis result is the attachment's content:
// LOCAL_ANALYSIS_READY
// Content that travels inline with the message, counted against the inline budget of a send:
// READY_NOT_ANALYZED       the file's own bytes
// READY_IMAGE_DERIVATIVE   a reduced image (its preview)
KAVRO_ENUM(AttachmentStatus, LOCAL_ANALYSIS_BLOCKED, LOCAL_ONLY_NOT_ANALYZED, LOCAL_ANALYSIS_READY, READY_NOT_ANALYZED,
           READY_IMAGE_DERIVATIVE);

// As an attachment record holds it: a text outside the variants is kept as read.
using AttachmentStatusText = EnumText<AttachmentStatus>;

}  // namespace kavro::records
