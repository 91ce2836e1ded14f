// Commands through which a newsreader reads the local copy of its groups.
#pragma once

struct TCommandContext;

void CmdList(TCommandContext& context);
void CmdGroup(TCommandContext& context);
void CmdXover(TCommandContext& context);
void CmdArticle(TCommandContext& context);
void CmdMode(TCommandContext& context);
void CmdNewNews(TCommandContext& context);
void CmdQuit(TCommandContext& context);
