// The handlers of the command table, by family.
#pragma once

struct TCommandContext;

// Articles (ArticleCommands.cpp).
void CmdArticle(TCommandContext& context);
void CmdHead(TCommandContext& context);
void CmdBody(TCommandContext& context);
void CmdStat(TCommandContext& context);
void CmdNext(TCommandContext& context);
void CmdLast(TCommandContext& context);

// Groups (GroupCommands.cpp).
void CmdGroup(TCommandContext& context);
void CmdListGroup(TCommandContext& context);

// Overviews and header values (OverviewCommands.cpp).
void CmdXover(TCommandContext& context);
void CmdOver(TCommandContext& context);
void CmdXhdr(TCommandContext& context);
void CmdHdr(TCommandContext& context);

// Lists (ListCommands.cpp).
void CmdList(TCommandContext& context);
void CmdNewGroups(TCommandContext& context);
void CmdNewNews(TCommandContext& context);

// The session itself (SessionCommands.cpp).
void CmdCapabilities(TCommandContext& context);
void CmdDate(TCommandContext& context);
void CmdHelp(TCommandContext& context);
void CmdMode(TCommandContext& context);
void CmdQuit(TCommandContext& context);
void CmdStartTls(TCommandContext& context);
void CmdAuthInfo(TCommandContext& context);

// Posting (PostingCommands.cpp).
void CmdPost(TCommandContext& context);
