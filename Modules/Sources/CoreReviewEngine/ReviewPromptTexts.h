// The fixed texts of the provider and agent review prompts (defined in ReviewPromptTexts.cpp).
// Private to the module.
#pragma once

#include <string_view>

namespace quorvex::prompttexts {

// `extern` is needed because a namespace-scope constant otherwise has internal linkage: without
// it, each including file would get its own empty view instead of the one defined text. The
// defining file has to see these declarations before its definitions, or those become internal too
// and linking fails.
extern const std::string_view systemIntroduction;
extern const std::string_view systemFindingKinds;
extern const std::string_view systemArtifactRoles;
extern const std::string_view systemImportance;
extern const std::string_view systemReadiness;
extern const std::string_view systemRubric;
extern const std::string_view systemTone;
extern const std::string_view systemLineNumberRules;
extern const std::string_view systemQualityRules;
extern const std::string_view systemReviewerIntent;
extern const std::string_view systemPostChangeFileContent;
extern const std::string_view systemSecurity;
extern const std::string_view priorReviewersRules;
// A view holds a pointer and a length and owns nothing, so the characters behind it must live as
// long as the program. Use its length rather than expecting a terminating zero.
extern const std::string_view selfReviewInstructions;
extern const std::string_view agentStatusPreamble;
extern const std::string_view agentAnswerReminder;
extern const std::string_view agentHowToReviewParagraph;
extern const std::string_view agentRequiredBlock;
extern const std::string_view agentPriorReviewersIntro;
extern const std::string_view agentDiffSectionIntro;
extern const std::string_view agentFileAccessLead;
extern const std::string_view agentFileAccessTail;
extern const std::string_view agentReadHintOwnTool;
extern const std::string_view agentReadHintHostToolLead;
extern const std::string_view agentReadHintHostToolTail;
extern const std::string_view identityNoteTail;
extern const std::string_view userReminder;

}  // namespace quorvex::prompttexts
