// The Jet error numbers the program gives with its failures
// (Status::jet_error), each under one name: the window shows the number as
// « Erreur N », other programs know a failure by it, and code that must tell
// one refusal from another compares with these names.
#pragma once

namespace zorpa::jet::errors {

inline constexpr int kReserved = 3000;               // a failure of no better-known kind
inline constexpr int kInvalidArgument = 3001;
inline constexpr int kTableExists = 3010;
inline constexpr int kObjectNotFound = 3011;
inline constexpr int kObjectExists = 3012;           // a relationship (or another object) of that name
inline constexpr int kNoCurrentRecord = 3021;
inline constexpr int kDuplicateKey = 3022;           // a unique index or the primary key refuses the value
inline constexpr int kFileNotFound = 3024;
inline constexpr int kReadOnly = 3027;               // the file or the object may not be changed
inline constexpr int kNotValidPassword = 3031;       // the file's password is wrong, or was not given
inline constexpr int kDiskError = 3043;              // the disk or the network failed
inline constexpr int kRecordTooLarge = 3047;
inline constexpr int kDatabaseUnreadable = 3049;     // not a database, or a damaged one
inline constexpr int kNullInIndex = 3058;            // a primary key or a Null-refusing index given Null
// Too few parameters: also what a name no column has gives in a query,
// since the query takes it for a parameter.
inline constexpr int kTooFewParameters = 3061;
inline constexpr int kTableNotFound = 3078;
inline constexpr int kAmbiguousField = 3079;          // a bare column name that two tables of the FROM have
inline constexpr int kCannotSortOnLongValue = 3117;  // ORDER BY on an OLE object (or a Memo)
inline constexpr int kNotInGroupBy = 3122;           // a column outside GROUP BY and outside an aggregate
inline constexpr int kSyntaxErrorInFrom = 3131;
inline constexpr int kNotABookmark = 3159;
inline constexpr int kFieldTooSmall = 3163;          // the value is longer than the column holds
inline constexpr int kNotUpdatable = 3164;           // an AutoNumber, or another column nobody writes
inline constexpr int kRecordDeleted = 3167;          // the record was deleted meanwhile
inline constexpr int kWriteConflict = 3197;          // another program changed the record meanwhile
inline constexpr int kHasRelatedRecords = 3200;      // rows of another table point to this one
inline constexpr int kRelatedRecordRequired = 3201;  // the row points to a record that is not there
inline constexpr int kLocked = 3218;                 // another program holds the file
inline constexpr int kNotSupported = 3251;
inline constexpr int kLockedByUser = 3260;
inline constexpr int kItemNotFound = 3265;           // no column (or property) of that name
inline constexpr int kPartOfRelationship = 3303;     // a relationship must be removed first
inline constexpr int kValueRequired = 3314;
inline constexpr int kZeroLengthRefused = 3315;      // an empty text where the column refuses one
inline constexpr int kTableRuleBroken = 3316;        // the table's validation rule
inline constexpr int kFieldRuleBroken = 3317;        // a column's validation rule
inline constexpr int kSubqueryManyFields = 3306;    // a subquery of one value that gives several columns
inline constexpr int kUnionColumnCount = 3307;      // the SELECTs of a UNION give different numbers of columns
inline constexpr int kNumericOverflow = 3349;
inline constexpr int kSubqueryManyRecords = 3354;   // a subquery of one value that gives several rows
inline constexpr int kRelationFieldsDoNotPair = 3368;  // not as many columns each side, or not of one type
inline constexpr int kTypeConversion = 3421;         // a value that cannot become the column's type
inline constexpr int kTypeMismatch = 3464;           // a value of the wrong kind in an expression or a column

}  // namespace zorpa::jet::errors
