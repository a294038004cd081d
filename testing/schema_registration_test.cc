// Every schema file registers itself with the generated pool when the library is
// loaded. This binary links the schema library and nothing else of ours, and never
// names a generated class: if a file's registration were dropped at link time, its
// file and types would be missing here.
#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "google/protobuf/descriptor.h"
#include "gtest/gtest.h"
#include "quarn/schema_file_list.h"

namespace {

using google::protobuf::DescriptorPool;

// One row of the expected table: a schema file and the types that must be found declared in it.
struct SchemaFile {
  // Must match exactly the name the file is registered under, since FindFileByName compares
  // against that name.
  std::string name;
  std::vector<std::string> messages;  // full names, nested ones included
  std::vector<std::string> enums;     // full names
};

// The function-local static is built on the first call, and because it is heap-allocated and never
// deleted, no destructor runs for it at program exit.
const std::vector<SchemaFile>& Expected() {
  // Nested types are written with their enclosing names joined by dots, as in
  // zelto.ds.Action.Open, the form the pool lookups take. A row with both lists empty, like
  // api/annotations.proto, checks only that the file is registered. Neither test depends on the
  // order of rows or of names within a row.
  static const auto* files = new std::vector<SchemaFile>{
      {"dataservice/proto/status.proto",
       {"zelto.ds.ExtendedStatus"},
       {"zelto.ds.Status"}},
      {"client/proto/invalidations.proto",
       {"quarn.KpmCredentials", "quarn.KpmToken"},
       {"quarn.KpmImplementationType"}},
      {"client/proto/trace_event.proto",
       {"quarn.TraceLocation", "quarn.TraceEventArgument", "quarn.TraceEvent",
        "quarn.TraceEventList", "quarn.WrenlyTraceContext"},
       {"quarn.TraceEvent.Type"}},
      {"client/proto/field_event.proto", {}, {"quarn.FieldEvent"}},
      {"client/proto/cache_type.proto",
       {"quarn.NullableCachedCorpusType"},
       {"quarn.CachedCorpusType"}},
      {"client/proto/zelto_api_options.proto",
       {"quarn.ZeltoApiOptions"},
       {"quarn.BackendInstance", "quarn.InetFamily"}},
      {"client/proto/options.proto",
       {"quarn.options.TokenBucketOptions", "quarn.options.ContentCacheOptions",
        "quarn.options.BackfillOptions",
        "quarn.options.ExponentialBackoffOptions",
        "quarn.options.TestingOptions", "quarn.options.InitializeOptions"},
       {"quarn.options.LogLevel", "quarn.options.SchemaGroup"}},
      {"connection/v1alpha1/connection_api.proto",
       {"corvane.hollyrun.vpm.connection.v1alpha1.ConnectRequest",
        "corvane.hollyrun.vpm.connection.v1alpha1.ConnectResponse",
        "corvane.hollyrun.vpm.connection.v1alpha1.ConnectDownstreamResponse",
        "corvane.hollyrun.vpm.connection.v1alpha1.AckRequest",
        "corvane.hollyrun.vpm.connection.v1alpha1.Ack",
        "corvane.hollyrun.vpm.connection.v1alpha1.Message",
        "corvane.hollyrun.vpm.connection.v1alpha1.Message.DataEntry"},
       {}},
      {"rpc/status.proto", {"corvane.rpc.Status"}, {}},
      {"rpc/stream_body.proto", {"corvane.rpc.StreamBody"}, {}},
      {"apps/lumo/lumo.proto", {}, {"lumo.JsType", "lumo.DoNotUse"}},
      {"logs/proto/logs_annotations/logs_annotations.proto",
       {"logs_proto.MessageDetails", "logs_proto.MessageDetails.Type"},
       {"logs_proto.IdentifierType"}},
      {"storage/vorsk/annotations/proto/retention_annotations.proto",
       {"vorsk.RetentionSpec"},
       {"vorsk.RetentionTag"}},
      {"storage/vorsk/annotations/proto/semantic_annotations.proto",
       {"vorsk.Qualifier", "vorsk.LocationQualifier", "vorsk.FieldDetails",
        "vorsk.MessageDetails"},
       {"vorsk.SemanticType", "vorsk.DataFormat"}},
      {"apps/framework/data/caching_annotations.proto", {}, {}},
      {"api/http.proto",
       {"corvane.api.Http", "corvane.api.HttpRule",
        "corvane.api.CustomHttpPattern"},
       {}},
      {"api/annotations.proto", {}, {}},
      {"api/media.proto",
       {"corvane.api.MediaUpload", "corvane.api.MediaDownload"},
       {}},
      {"api/authz.proto", {"corvane.api.AuthorizationRule"}, {}},
      {"api/visibility.proto",
       {"corvane.api.Visibility", "corvane.api.VisibilityRule"},
       {}},
      // The data service's shared schemas.
      {"common/data/request_descriptor.proto",
       {"apps.zelto.common.data.RequestDescriptor"},
       {"apps.zelto.common.data.RequestDescriptor.Reason",
        "apps.zelto.common.data.RequestDescriptor.OriginatorApp",
        "apps.zelto.common.data.RequestDescriptor.UserType",
        "apps.zelto.common.data.RequestDescriptor.SyncType",
        "apps.zelto.common.data.RequestDescriptor.BooleanValue"}},
      {"dataservice/proto/dataservice_request_descriptor.proto",
       {"zelto.ds.DataserviceRequestDescriptor"},
       {}},
      {"dataservice/proto/date.proto", {"zelto.ds.Date"}, {}},
      {"dataservice/proto/formatting.proto",
       {"zelto.ds.FormattedText", "zelto.ds.FormattedText.TextSegment",
        "zelto.ds.FormattedText.TextSegment.Link"},
       {}},
      {"dataservice/proto/promotion.proto",
       {"zelto.ds.PromotionItem"},
       {"zelto.ds.PromotionItem.Type"}},
      {"dataservice/proto/delta_type.proto", {}, {"zelto.ds.DeltaType"}},
      {"dataservice/proto/action_item.proto",
       {"zelto.ds.ActionItem"},
       {"zelto.ds.ActionItem.Type"}},
      {"dataservice/proto/suggest.proto",
       {"zelto.ds.QuerySuggestions", "zelto.ds.NLPResponse",
        "zelto.ds.SpellResponse", "zelto.ds.SpellResult",
        "zelto.ds.SpellFragment"},
       {"zelto.ds.SpellFragment.Status"}},
      {"dataservice/proto/permission.proto",
       {"zelto.ds.ListPermissionsRequest",
        "zelto.ds.ListPermissionsWithOptions",
        "zelto.ds.ListPermissionsResponse",
        "zelto.ds.ListPermissionsResponseInternal",
        "zelto.ds.ListPermissionsDeltaResponse",
        "zelto.ds.DeletePermissionRequest", "zelto.ds.InsertPermissionRequest",
        "zelto.ds.MutatePermissionResponse", "zelto.ds.PermissionSummary",
        "zelto.ds.Permission", "zelto.ds.PermissionList",
        "zelto.ds.DeltaPermission"},
       {"zelto.ds.Role", "zelto.ds.Permission.Type"}},
      {"dataservice/proto/item_suggest.proto",
       {"zelto.ds.Action",
        "zelto.ds.Action.AcceptSuggestion",
        "zelto.ds.Action.AddToWorkspace",
        "zelto.ds.Action.Open",
        "zelto.ds.Action.OpenEmail",
        "zelto.ds.Action.OpenThread",
        "zelto.ds.Action.Present",
        "zelto.ds.Action.Reassign",
        "zelto.ds.Action.RejectSuggestion",
        "zelto.ds.Action.Reply",
        "zelto.ds.Action.Resolve",
        "zelto.ds.Action.ResponseToRequest",
        "zelto.ds.Action.ReviewEdits",
        "zelto.ds.Action.ShareWithAttendees",
        "zelto.ds.Action.SuggestedShare",
        "zelto.ds.Action.ViewCalendarEvent",
        "zelto.ds.Action.ViewResponses",
        "zelto.ds.Justification",
        "zelto.ds.DocumentNerritAction",
        "zelto.ds.DocumentNerritAction.DocumentNerritSubAction",
        "zelto.ds.DocumentShareAction",
        "zelto.ds.DocumentShareAction.DocumentShareSubAction",
        "zelto.ds.DocumentViewAction",
        "zelto.ds.DocumentViewAction.DocumentViewSubAction",
        "zelto.ds.EmailViewAction",
        "zelto.ds.EmailViewAction.EmailViewSubAction",
        "zelto.ds.CalendarEventAction",
        "zelto.ds.CalendarEventAction.CalendarEventSubAction",
        "zelto.ds.DocumentWorkspaceAction",
        "zelto.ds.DocumentWorkspaceAction.DocumentWorkspaceSubAction",
        "zelto.ds.DocumentTopicAction",
        "zelto.ds.DocumentTopicAction.DocumentTopicSubAction",
        "zelto.ds.PopularDocumentAction",
        "zelto.ds.PopularDocumentAction.PopularDocumentSubAction",
        "zelto.ds.CollaboratorActivityAction",
        "zelto.ds.CollaboratorActivityAction.CollaboratorActivitySubAction",
        "zelto.ds.FormResponseAction",
        "zelto.ds.FormResponseAction.FormResponseSubAction",
        "zelto.ds.PredictionSessionId",
        "zelto.ds.SessionId",
        "zelto.ds.EventIdMessage",
        "zelto.ds.CreateUserFeedbackRequest",
        "zelto.ds.CreateUserFeedbackResponse",
        "zelto.ds.UserFeedback",
        "zelto.ds.FeedbackItem"},
       {"zelto.ds.SessionId.TovinClientId", "zelto.ds.UserFeedback.Feature",
        "zelto.ds.FeedbackItem.Type"}},
      {"dataservice/proto/approval.proto",
       {"zelto.ds.Approval",
        "zelto.ds.ReviewerDecision",
        "zelto.ds.ReviewerDecisionCapabilities",
        "zelto.ds.ApprovalCapabilities",
        "zelto.ds.ApprovalEvent",
        "zelto.ds.ApprovalEvent.DecisionEvent",
        "zelto.ds.ApprovalEvent.CommentEvent",
        "zelto.ds.ApprovalEvent.CreateEvent",
        "zelto.ds.ApprovalEvent.CompleteEvent",
        "zelto.ds.ApprovalEvent.DueTimeChangeEvent",
        "zelto.ds.ApprovalEvent.ReviewerChangeEvent",
        "zelto.ds.ReassignedReviewers",
        "zelto.ds.ApprovalQueryRequest",
        "zelto.ds.ApprovalQueryResponse",
        "zelto.ds.ApprovalFindByIdsRequest",
        "zelto.ds.ApprovalFindByIdsResponse",
        "zelto.ds.ApprovalFindByIdsResponse.ApprovalEntry",
        "zelto.ds.ApprovalEventQueryRequest",
        "zelto.ds.ApprovalEventQueryResponse",
        "zelto.ds.CreateApprovalRequest",
        "zelto.ds.CancelApprovalRequest",
        "zelto.ds.CommentApprovalRequest",
        "zelto.ds.ApproveApprovalRequest",
        "zelto.ds.DeclineApprovalRequest",
        "zelto.ds.RecordApprovalDecisionRequest",
        "zelto.ds.SetApprovalDueTimeRequest",
        "zelto.ds.ReviewerReassignment",
        "zelto.ds.ChangeApprovalReviewersRequest",
        "zelto.ds.MutateApprovalResponse"},
       {"zelto.ds.Approval.Status", "zelto.ds.ReviewerDecision.Decision"}},
      // The item and category-metadata schemas.
      {"dataservice/proto/item.proto",
       {"zelto.ds.Item", "zelto.ds.ExportLink", "zelto.ds.LocalOnlyProperty",
        "zelto.ds.Property", "zelto.ds.Image", "zelto.ds.TeamZeltoRootData",
        "zelto.ds.LinkedCategory", "zelto.ds.OfflineData", "zelto.ds.SpaceSpec",
        "zelto.ds.Capabilities", "zelto.ds.Restrictions",
        "zelto.ds.RestrictionsOverride", "zelto.ds.CanShareAs",
        "zelto.ds.TemplateData", "zelto.ds.QuickAccess",
        "zelto.ds.PeoplePredict", "zelto.ds.Video",
        "zelto.ds.ContentRestriction", "zelto.ds.ApprovalSummary",
        "zelto.ds.ShortcutDetails"},
       {"zelto.ds.Field", "zelto.ds.PartialState", "zelto.ds.RecencyReason",
        "zelto.ds.QuarnItemOrigin", "zelto.ds.PairedDocType",
        "zelto.ds.SpaceSpec.Space", "zelto.ds.TemplateData.GalleryState",
        "zelto.ds.ShortcutDetails.TargetLookupStatus"}},
      {"dataservice/proto/enterprise_metadata.proto",
       {"zelto.ds.AppliedCategoriesRequest",
        "zelto.ds.ChangeCategoryLinksRequest",
        "zelto.ds.ChangeCategoryLinksResponse",
        "zelto.ds.CategoryMetadataRequest",
        "zelto.ds.AppliedCategoriesResponse",
        "zelto.ds.CategoryMetadataResponse",
        "zelto.ds.CategoryMetadataDeltaResponse",
        "zelto.ds.UpdateCategoryMetadataRequest",
        "zelto.ds.UpdateCategoryMetadataResponse", "zelto.ds.AppliedCategory",
        "zelto.ds.CategoryMetadata", "zelto.ds.AttributeValue",
        "zelto.ds.UserScopedAttributeValue", "zelto.ds.SimpleAttributeValue",
        "zelto.ds.PerUserAttributeValue", "zelto.ds.CategoryMetadataDelta",
        "zelto.ds.CategoryAttributeValueDelta",
        "zelto.ds.PublishedCategoriesRequest",
        "zelto.ds.PublishedCategoriesDeltaResponse",
        "zelto.ds.PublishedCategoriesResponse",
        "zelto.ds.PublishedCategoryRequest",
        "zelto.ds.PublishedCategoryResponse", "zelto.ds.DisplayHints",
        "zelto.ds.PublishedCategory", "zelto.ds.PublishedCategory.Capabilities",
        "zelto.ds.Attribute", "zelto.ds.Attribute.Capabilities",
        "zelto.ds.Attribute.BooleanOptions",
        "zelto.ds.Attribute.SelectionOptions",
        "zelto.ds.Attribute.SelectionOptions.Choice",
        "zelto.ds.Attribute.SelectionOptions.Choice.Capabilities",
        "zelto.ds.Attribute.SelectionListOptions",
        "zelto.ds.Attribute.TextOptions", "zelto.ds.Attribute.TextListOptions",
        "zelto.ds.Attribute.LongTextOptions",
        "zelto.ds.Attribute.IntegerOptions",
        "zelto.ds.Attribute.IntegerListOptions",
        "zelto.ds.Attribute.UserScopedOptions",
        "zelto.ds.Attribute.UserOptions", "zelto.ds.Attribute.UserListOptions",
        "zelto.ds.Attribute.DateOptions", "zelto.ds.DeltaCategoryMetadata",
        "zelto.ds.CategoryQuerySpec", "zelto.ds.CategorySpec",
        "zelto.ds.AttributeSpec", "zelto.ds.BooleanSpec", "zelto.ds.TextSpec",
        "zelto.ds.TextListSpec", "zelto.ds.SelectionSpec",
        "zelto.ds.SelectionListSpec", "zelto.ds.IntegerSpec",
        "zelto.ds.IntegerListSpec", "zelto.ds.CategoryUserSpec",
        "zelto.ds.CategoryUserListSpec", "zelto.ds.CategoryDateSpec",
        "zelto.ds.IsAttributeSetSpec"},
       {"zelto.ds.AttributeValue.ValueType",
        "zelto.ds.SimpleAttributeValue.ValueType",
        "zelto.ds.Attribute.DateOptions.DateFormat",
        "zelto.ds.BooleanSpec.Operator", "zelto.ds.TextSpec.Operator",
        "zelto.ds.TextListSpec.Operator", "zelto.ds.SelectionSpec.Operator",
        "zelto.ds.SelectionListSpec.Operator", "zelto.ds.IntegerSpec.Operator",
        "zelto.ds.IntegerListSpec.Operator",
        "zelto.ds.CategoryUserSpec.Operator",
        "zelto.ds.CategoryUserListSpec.Operator",
        "zelto.ds.CategoryDateSpec.Operator"}},
      // The query schema.
      {"dataservice/proto/query.proto",
       {"zelto.ds.ItemQueryResponse", "zelto.ds.ItemQueryDeltaResponse",
        "zelto.ds.DeltaItem", "zelto.ds.PeoplePredictResponse",
        "zelto.ds.ItemQueryResponseInternal", "zelto.ds.ItemQueryRequest",
        "zelto.ds.QueryOptions", "zelto.ds.ItemQueryWithOptions",
        "zelto.ds.ItemQueryPage", "zelto.ds.FindByIdsRequest",
        "zelto.ds.SortSpec", "zelto.ds.GenerateIdsRequest",
        "zelto.ds.GenerateIdsResponse", "zelto.ds.TitleSpec",
        "zelto.ds.FullTextSpec", "zelto.ds.MimeTypeSpec", "zelto.ds.DateSpec",
        "zelto.ds.ParentSpec", "zelto.ds.UserSpec", "zelto.ds.SourceSpec",
        "zelto.ds.AncestorSpec", "zelto.ds.ApprovalSpec",
        "zelto.ds.FolderFeatureSpec", "zelto.ds.ActionItemTypeSpec",
        "zelto.ds.LocalPropertySpec", "zelto.ds.TeamZeltoQueryRequest",
        "zelto.ds.TeamZeltoQueryWithOptions",
        "zelto.ds.TeamZeltoFindByIdsRequest", "zelto.ds.TeamZeltoStatsRequest",
        "zelto.ds.CorpusStats", "zelto.ds.TeamZeltoMovePreflightRequest",
        "zelto.ds.ZeltoFSQuery", "zelto.ds.MachineRootQueryRequest",
        "zelto.ds.ArbitrarySyncFolderQueryRequest",
        "zelto.ds.ThumbnailRequest"},
       {"zelto.ds.Visibility", "zelto.ds.DataType", "zelto.ds.DataSource",
        "zelto.ds.StoreType", "zelto.ds.ItemQueryRequest.Corpora",
        "zelto.ds.SortSpec.Type", "zelto.ds.SortSpec.Direction",
        "zelto.ds.GenerateIdsRequest.Type", "zelto.ds.TitleSpec.Operator",
        "zelto.ds.MimeTypeSpec.Operator", "zelto.ds.DateSpec.Operator"}},
  };
  // Each call returns a reference to the same table.
  return *files;
}

// For each row, looks up the file, then each listed type by full name, and checks that the type
// exists and is declared in that file rather than merely somewhere in the pool.
TEST(SchemaRegistration, EveryFileAndTypeIsInTheGeneratedPool) {
  const DescriptorPool* pool = DescriptorPool::generated_pool();
  for (const SchemaFile& expected : Expected()) {
    // Adds the file name to every failure in this iteration, so a failing type lookup shows which
    // row it came from.
    SCOPED_TRACE(expected.name);
    const auto* file = pool->FindFileByName(expected.name);
    // ASSERT ends the whole test at the first missing file, because the type checks would compare
    // against a null file; rows after it go unchecked in that run.
    ASSERT_NE(file, nullptr);
    // Each name includes its package, e.g. "corvane.rpc.Status"; a bare "Status" would not be
    // found.
    for (const std::string& name : expected.messages) {
      const auto* message = pool->FindMessageTypeByName(name);
      // A missing type also stops the test; streaming the name identifies the failing entry.
      ASSERT_NE(message, nullptr) << name;
      // Comparing descriptor pointers checks that the type lives in this very file, so a type that
      // is registered but declared in a different schema file fails here.
      EXPECT_EQ(message->file(), file) << name;
    }
    for (const std::string& name : expected.enums) {
      // Nested enums such as zelto.ds.SortSpec.Type are found by the same dotted full name.
      const auto* enum_type = pool->FindEnumTypeByName(name);
      ASSERT_NE(enum_type, nullptr) << name;
      // As with messages, the enum must be declared in this row's file.
      EXPECT_EQ(enum_type->file(), file) << name;
    }
  }
}

// The build's list of schema files and the table above name the same files, so a
// file added to the build is added here too.
TEST(SchemaRegistration, BuildListMatchesTheTable) {
  // Copies the build's list into a vector so std::find can search it; std::begin and std::end
  // accept either a built-in array or a container here.
  std::vector<std::string> built(std::begin(quarn::kSchemaFiles),
                                 std::end(quarn::kSchemaFiles));
  // Every file in the table must appear in the build list; EXPECT rather than ASSERT lets one run
  // report every missing file.
  for (const SchemaFile& expected : Expected()) {
    // std::find compares whole strings, so a path differing only by a directory or by letter case
    // counts as absent.
    EXPECT_NE(std::find(built.begin(), built.end(), expected.name), built.end())
        << expected.name << " is not built";
  }
  // Each name in the build list is looked up in the generated pool; a file that is built but whose
  // registration did not survive linking fails with the message below.
  for (const std::string& name : built) {
    EXPECT_NE(DescriptorPool::generated_pool()->FindFileByName(name), nullptr)
        << name << " is built but not registered";
  }
}

}  // namespace
