// Posting: the newsreader's article goes into the queue of posts awaiting upload.
#pragma once

struct TCommandContext;

void CmdPost(TCommandContext& context);
