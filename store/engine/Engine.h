// The store's database engine: dBase-style data files, tags, fields and relations offered over
// one SQLite database in the store directory. A data file is a table of that database, a tag
// one of its indexes. Every failure raises EEngineError at once and also stays pending in the
// context until error4exitTest reports it, so no caller goes on with a handle that is not there.
#pragma once

#include "EngineError.h"

class TEngineContext;
class TDataFile;
class TIndexFile;
class TIndexTag;
class TField;
class TRelation;

// The one database file of a store directory that holds all its data files.
inline constexpr char StoreFileName[] = "Store.db";

// Results of seeks and relation moves.
inline constexpr int r4Success = 0;
inline constexpr int r4NotFound = 2;  // d4seek: no record has exactly this key
inline constexpr int r4Eof = 3;       // relate4top/bottom/skip: no (further) matching record

// Contexts. One per store object and thread; each is one database connection.
TEngineContext* code4initP();
int code4initUndoP(TEngineContext* context);  // closes whatever is still open in it
void code4autoOpen(TEngineContext* context, int open);
void code4errTagName(TEngineContext* context, int report);
// Raises the pending error, if any, and clears it.
void error4exitTest(TEngineContext* context);
// One transaction around the context's writes until the commit or the rollback: what is written
// in between reaches the store all together or not at all. Without one, every write commits on
// its own. A rollback also forgets each data file's current record and its unwritten changes.
int code4tranStart(TEngineContext* context);
int code4tranCommit(TEngineContext* context);
int code4tranRollback(TEngineContext* context);

// Data files. The path is the store directory followed by the table name, in any letter case.
TDataFile* d4open(TEngineContext* context, const char* path);
int d4close(TDataFile* data);
TIndexFile* i4open(TDataFile* data, const char* name);  // name: nullptr for the production index
int i4close(TIndexFile* index);
TIndexTag* i4tag(TIndexFile* index, const char* name);
void d4tagSelect(TDataFile* data, TIndexTag* tag);
TField* d4field(TDataFile* data, const char* name);

int d4seek(TDataFile* data, const char* key);  // r4Success, or r4NotFound
int d4top(TDataFile* data);
int d4go(TDataFile* data, long record);  // writes a changed current record before moving
long d4recNo(TDataFile* data);           // the current record's number; 0 when there is none
int d4flush(TDataFile* data);
int d4appendStart(TDataFile* data, int useMemoEntries);
int d4append(TDataFile* data);
int d4unlock(TDataFile* data);
long d4recCountDo(TDataFile* data);
int d4zap(TDataFile* data, long first, long count);
// Removes the current record with its memo texts at once (this engine keeps no deletion marks, so
// d4pack finds nothing left to remove); the other records keep their numbers. Afterwards there is
// no current record.
int d4delete(TDataFile* data);
int d4pack(TDataFile* data);
int d4memoCompress(TDataFile* data);

// Fields of the current record. Texts stay valid until the next read of the same field.
const char* f4str(TField* field);
long f4int(TField* field);
const char* f4memoStr(TField* field);
unsigned f4memoLen(TField* field);  // of the text f4memoStr gives, NUL bytes inside included
void f4assign(TField* field, const char* text);
void f4assignInt(TField* field, int value);
void f4assignLong(TField* field, long value);
int f4memoAssign(TField* field, const char* text);
int f4memoAssignN(TField* field, const char* text, unsigned length);  // NUL bytes too

// Relations: the records of one data file that satisfy a filter, in a sort order.
TRelation* relate4init(TDataFile* data);
int relate4querySet(TRelation* relation, const char* expression);
int relate4sortSet(TRelation* relation, const char* expression);
int relate4top(TRelation* relation);
int relate4bottom(TRelation* relation);
int relate4skip(TRelation* relation, long count);
int relate4free(TRelation* relation, int closeFiles);
