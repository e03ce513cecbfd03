#pragma once
// Snapshots of a tool's live state that the GUI hands from the store to the
// pages: the meaning of its last status-flag word (SynInfo) and its fastening
// display (FasnStat). They travel as shared, immutable references, so a page
// may keep one while the store moves on. Both are defined with the store's
// live tool state; these declarations let interfaces name them without it.

#include <memory>

struct SynInfo;
struct FasnStat;

using SynInfoPtr = std::shared_ptr<const SynInfo>;
using FasnStatPtr = std::shared_ptr<const FasnStat>;
