// What the read and write sides of the store share: where the tables are, how an engine
// context is set up, and which article field lives in which table field.
#pragma once

#include <QByteArray>
#include <QString>
#include <string>
#include <vector>

#include "Articles.h"
#include "EngineHandles.h"

// The store directory from the settings, always ending with '/'.
QString ReadStoreDirectory();

// A new engine context with the store's options: production indexes are opened by hand, and a
// tag that does not exist is an error.
TEngineContextPtr NewStoreContext();

// The path the engine opens for a table of the store directory.
std::string TablePath(const QString& directory, const char* table);

// The database file that holds the store directory's tables.
QString StoreFilePath(const QString& directory = ReadStoreDirectory());

// Tells, in words for the user that name the file and what to do, why the store cannot be used:
// its file is not a database or is cut short (see SqliteFileDamage). Empty when it can, or when
// there is no store yet. Never creates or changes the file.
QString StoreDamage();

struct TStoredGroup {
    QString Name;
    bool Subscribed = false;  // articles were downloaded into it as a subscribed group
};

// Every group of the store's group table in group-number order. Raises EEngineError when the
// store cannot be read.
std::vector<TStoredGroup> StoredGroups();

struct TArticleFieldMap {
    QByteArray TArticleFields::*Member;
    const char* Field;
};

// The character and date fields, in the order they are stored.
inline constexpr TArticleFieldMap ArticleCharacterFields[] = {
    {&TArticleFields::ArticleFrom, "ArticleFro"},
    {&TArticleFields::DateCreate, "DateCreate"},
    {&TArticleFields::TimeCreate, "TimeCreate"},
    {&TArticleFields::DateTimeCreate, "DateTimeCr"},
    {&TArticleFields::Subject, "Subject"},
    {&TArticleFields::MessageId, "MessageId"},
    {&TArticleFields::FollowupTo, "FollowupTo"},
    {&TArticleFields::Expires, "Expires"},
    {&TArticleFields::ReplyTo, "ReplyTo"},
    {&TArticleFields::Sender, "Sender"},
    {&TArticleFields::References, "Reference"},
    {&TArticleFields::Control, "Control"},
    {&TArticleFields::Distribution, "Distributi"},
    {&TArticleFields::Keywords, "Keywords"},
    {&TArticleFields::Summary, "Summary"},
    {&TArticleFields::Approved, "Approved"},
    {&TArticleFields::Lines, "Lines"},
    {&TArticleFields::Organisation, "Organisati"},
};

// The memo fields, in the order they are stored.
inline constexpr TArticleFieldMap ArticleMemoFields[] = {
    {&TArticleFields::MessageText, "MessageTex"},
    {&TArticleFields::XRef, "XRef"},
    {&TArticleFields::Path, "Path"},
    {&TArticleFields::Newsgroups, "Newsgroups"},
    {&TArticleFields::HeaderBlock, "HeaderText"},
};
