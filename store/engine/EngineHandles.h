// Ownership of engine handles, so every table, relation and context is given back on every path
// out of an operation. Declare the context before what is opened in it.
#pragma once

#include <memory>

#include "Engine.h"

struct TEngineContextCloser {
    void operator()(TEngineContext* context) const noexcept { code4initUndoP(context); }
};
using TEngineContextPtr = std::unique_ptr<TEngineContext, TEngineContextCloser>;

// A data file opened for one operation.
class TOpenTable {
public:
    TOpenTable(TEngineContext* context, const std::string& path)
        : FData(d4open(context, path.c_str())) {}
    ~TOpenTable() {
        try {
            d4close(FData);
        } catch (const EEngineError&) {
            // Closing writes a changed record; the caller has already seen any failure to do so.
        }
    }
    TOpenTable(const TOpenTable&) = delete;
    TOpenTable& operator=(const TOpenTable&) = delete;

    TDataFile* get() const { return FData; }
    operator TDataFile*() const { return FData; }

private:
    TDataFile* FData;
};

// The context's writes as one transaction: rolled back unless committed, however the operation
// ends.
class TEngineTransaction {
public:
    explicit TEngineTransaction(TEngineContext* context) : FContext(context) {
        code4tranStart(context);
    }
    ~TEngineTransaction() {
        if (FOpen) {
            try {
                code4tranRollback(FContext);
            } catch (const EEngineError&) {
                // The connection rolls back what it cannot commit; nothing is left to do.
            }
        }
    }
    TEngineTransaction(const TEngineTransaction&) = delete;
    TEngineTransaction& operator=(const TEngineTransaction&) = delete;

    void Commit() {
        code4tranCommit(FContext);
        FOpen = false;
    }

private:
    TEngineContext* FContext;
    bool FOpen = true;
};

// A relation that is freed, leaving its data file open, however the operation ends.
class TOpenRelation {
public:
    explicit TOpenRelation(TDataFile* data) : FRelation(relate4init(data)) {}
    ~TOpenRelation() { Free(); }
    TOpenRelation(const TOpenRelation&) = delete;
    TOpenRelation& operator=(const TOpenRelation&) = delete;

    void Free() {
        if (FRelation != nullptr) {
            relate4free(FRelation, 0);
            FRelation = nullptr;
        }
    }
    operator TRelation*() const { return FRelation; }

private:
    TRelation* FRelation;
};
