/*
 * Orders a list of tables by the foreign keys between them. OrderTables drops repeated names and
 * builds each table's parents from the keys. Components collapses key cycles into strongly
 * connected components, and StableOrder sorts those so parents come before children, keeping the
 * list's order wherever the keys leave a choice. The result holds the copy order, a clear order
 * with children first, the cycles with their constraint names, and groups of tables joined by keys
 * in either direction. DeleteRuleOf maps a catalogue's delete rule text to TDeleteRule.
 */
#include "transfer/TableOrder.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <numeric>
#include <queue>
#include <set>
#include <unordered_map>

namespace trovix {

namespace {

using Index = std::size_t;

// Strongly connected components (Tarjan), each a cycle of keys or a single
// table. Iterative, so that a long chain of tables cannot exhaust the stack.
std::vector<int> Components(const std::vector<std::vector<Index>>& parents, int& count) {
    const Index n = parents.size();
    // number is a node's visiting order (-1 while unvisited); low is the smallest number reachable
    // back through nodes still on the stack. A node whose low equals its own number roots a
    // component.
    std::vector<int> component(n, -1), low(n, 0), number(n, -1);
    std::vector<bool> onStack(n, false);
    std::vector<Index> stack;
    int counter = 0;
    count = 0;
    // Each frame stands in for one recursive call: the node and the index of the next parent edge
    // to follow, so the search resumes there once a deeper node is done.
    struct Frame {
        Index Node;
        Index Next;
    };
    for (Index root = 0; root < n; ++root) {
        if (number[root] >= 0) continue;
        std::vector<Frame> frames{{root, 0}};
        number[root] = low[root] = counter++;
        stack.push_back(root);
        onStack[root] = true;
        while (!frames.empty()) {
            Frame& f = frames.back();
            if (f.Next < parents[f.Node].size()) {
                const Index to = parents[f.Node][f.Next++];
                if (number[to] < 0) {
                    number[to] = low[to] = counter++;
                    stack.push_back(to);
                    onStack[to] = true;
                    frames.push_back({to, 0});
                } else if (onStack[to]) {
                    // An edge to a node still on the stack closes a loop within the current
                    // component. Nodes already given a component are ignored.
                    low[f.Node] = std::min(low[f.Node], number[to]);
                }
                continue;
            }
            const Index node = f.Node;
            frames.pop_back();
            // The finished node hands its low to the frame below, as a recursive call's return
            // would.
            if (!frames.empty()) low[frames.back().Node] = std::min(low[frames.back().Node], low[node]);
            if (low[node] != number[node]) continue;
            // Pops the stack down to and including the root, so all of these get the same
            // component number; count ends as the number of components.
            for (;;) {
                const Index member = stack.back();
                stack.pop_back();
                onStack[member] = false;
                component[member] = count;
                if (member == node) break;
            }
            ++count;
        }
    }
    return component;
}

// A topological order of the components along `before` (component ->
// components that must come after it); among those free to go, the one
// holding the earliest table of the list goes first.
std::vector<int> StableOrder(const std::vector<std::set<int>>& after, const std::vector<Index>& firstOf) {
    const std::size_t n = after.size();
    std::vector<int> waiting(n, 0);
    // waiting counts, for each component, the incoming edges not yet met (Kahn's algorithm). A
    // component becomes ready when its count reaches zero.
    for (const auto& next : after)
        for (const int c : next) ++waiting[c];
    // The comparator makes the queue yield the smallest firstOf. For example, ready components
    // whose first tables sit at list positions 4 and 1 go out as 1, then 4.
    const auto later = [&](int a, int b) { return firstOf[a] > firstOf[b]; };
    std::priority_queue<int, std::vector<int>, decltype(later)> ready(later);
    for (std::size_t c = 0; c < n; ++c)
        if (waiting[c] == 0) ready.push(static_cast<int>(c));
    std::vector<int> order;
    while (!ready.empty()) {
        const int c = ready.top();
        ready.pop();
        order.push_back(c);
        for (const int next : after[c])
            if (--waiting[next] == 0) ready.push(next);
    }
    return order;
}

}  // namespace

TDeleteRule DeleteRuleOf(std::string_view text) {
    std::string t;
    // For example, "set_null  " becomes "SET NULL" and yields SetNull. Any other text, such as "NO
    // ACTION" or an empty string, falls through to Refuse.
    for (const char c : text) t += c == '_' ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    while (!t.empty() && t.back() == ' ') t.pop_back();
    if (t == "CASCADE") return TDeleteRule::Cascade;
    if (t == "SET NULL") return TDeleteRule::SetNull;
    if (t == "SET DEFAULT") return TDeleteRule::SetDefault;
    return TDeleteRule::Refuse;
}

// Linear search over Tables; returns nullptr for a name that was not ordered.
const TOrderedTable* TTableOrder::Find(std::string_view name) const {
    for (const TOrderedTable& t : Tables)
        if (t.Name == name) return &t;
    return nullptr;
}

TTableOrder OrderTables(const std::vector<std::string>& tables, const std::vector<TForeignKey>& keys) {
    std::vector<std::string> names;
    std::vector<Index> listIndex;
    std::unordered_map<std::string, Index> indexOf;
    for (Index i = 0; i < tables.size(); ++i) {
        // A name listed twice keeps only its first position. listIndex records that position in
        // the caller's list, while the indexes used below count unique names.
        if (!indexOf.emplace(tables[i], names.size()).second) continue;
        names.push_back(tables[i]);
        listIndex.push_back(i);
    }
    const Index n = names.size();

    // Parents of each table (list order, each once) and the keys between
    // each ordered pair.
    std::vector<std::vector<Index>> parents(n);
    std::vector<std::pair<std::pair<Index, Index>, std::string>> pairKeys;
    for (const TForeignKey& key : keys) {
        const auto child = indexOf.find(key.Child);
        const auto parent = indexOf.find(key.Parent);
        // Keys to or from tables outside the list add no edge. So does a table's key to itself, so
        // a self-key never makes a cycle or a group.
        if (child == indexOf.end() || parent == indexOf.end() || child->second == parent->second) continue;
        parents[child->second].push_back(parent->second);
        pairKeys.push_back({{child->second, parent->second}, key.Constraint});
    }
    for (auto& p : parents) {
        // Sorting the parent indexes puts them in list order, and unique drops a parent reached by
        // several keys.
        std::sort(p.begin(), p.end());
        p.erase(std::unique(p.begin(), p.end()), p.end());
    }

    int componentCount = 0;
    const std::vector<int> component = Components(parents, componentCount);
    std::vector<std::vector<Index>> members(componentCount);
    for (Index i = 0; i < n; ++i) members[component[i]].push_back(i);  // list order
    std::vector<Index> firstOf(componentCount);
    for (int c = 0; c < componentCount; ++c) firstOf[c] = members[c].front();

    // parentFirst points from a parent's component to its children's, and childFirst points the
    // other way. Edges inside one component are skipped, which keeps both graphs acyclic for
    // StableOrder.
    std::vector<std::set<int>> parentFirst(componentCount), childFirst(componentCount);
    for (Index child = 0; child < n; ++child)
        for (const Index parent : parents[child]) {
            if (component[child] == component[parent]) continue;
            parentFirst[component[parent]].insert(component[child]);
            childFirst[component[child]].insert(component[parent]);
        }

    TTableOrder order;
    // Cycles, numbered by their first table in the list.
    std::vector<int> cycleOf(componentCount, -1);
    {
        std::vector<int> cyclic;
        // Only components of two or more tables count as cycles, since self-keys added no edge.
        for (int c = 0; c < componentCount; ++c)
            if (members[c].size() > 1) cyclic.push_back(c);
        std::sort(cyclic.begin(), cyclic.end(), [&](int a, int b) { return firstOf[a] < firstOf[b]; });
        for (const int c : cyclic) {
            cycleOf[c] = static_cast<int>(order.Cycles.size());
            TOrderCycle cycle;
            for (const Index m : members[c]) cycle.Tables.push_back(names[m]);
            // The set keeps each constraint name once, sorted.
            std::set<std::string> constraints;
            for (const auto& [pair, constraint] : pairKeys)
                if (component[pair.first] == c && component[pair.second] == c) constraints.insert(constraint);
            cycle.Constraints.assign(constraints.begin(), constraints.end());
            order.Cycles.push_back(std::move(cycle));
        }
    }

    // Groups: tables tied by keys in either direction.
    std::vector<Index> root(n);
    std::iota(root.begin(), root.end(), Index{0});
    // Union-find with path compression. Each key edge merges the child's set with the parent's, so
    // a key's direction does not matter for groups.
    const std::function<Index(Index)> find = [&](Index i) { return root[i] == i ? i : root[i] = find(root[i]); };
    for (Index child = 0; child < n; ++child)
        for (const Index parent : parents[child]) root[find(child)] = find(parent);
    std::vector<std::size_t> groupSize(n, 0);
    for (Index i = 0; i < n; ++i) ++groupSize[find(i)];
    std::unordered_map<Index, int> groupOfRoot;

    // Example: for the list Orders, Customers and a key from Orders to Customers, Customers has no
    // waiting parent and goes first. CopyOrder is Customers, Orders; ClearOrder is Orders,
    // Customers; both tables form group 0.
    for (const int c : StableOrder(parentFirst, firstOf))
        for (const Index m : members[c]) {
            TOrderedTable t;
            t.Name = names[m];
            t.ListIndex = listIndex[m];
            for (const Index p : parents[m]) t.Parents.push_back(names[p]);
            for (const Index p : parents[m])
                if (component[p] != c) t.StartsAfter.push_back(names[p]);
            // Inside a cycle, each table after the first also starts after the member listed just
            // before it. For example, members A, B, C give B after A and C after B.
            if (m != members[c].front()) {
                const auto at = std::find(members[c].begin(), members[c].end(), m);
                t.StartsAfter.push_back(names[*(at - 1)]);
            }
            t.Cycle = cycleOf[c];
            const Index r = find(m);
            // Only tables that share a set with another table get a group. Groups are numbered in
            // copy order of their first table.
            if (groupSize[r] > 1) {
                const auto [it, added] = groupOfRoot.emplace(r, static_cast<int>(order.Groups.size()));
                if (added) order.Groups.emplace_back();
                t.Group = it->second;
                order.Groups[t.Group].push_back(t.Name);
            }
            order.CopyOrder.push_back(t.Name);
            order.Tables.push_back(std::move(t));
        }
    // Inside a cycle the emptying mirrors the copy: the list names parents
    // first more often than not, so its last tables are emptied first.
    for (const int c : StableOrder(childFirst, firstOf))
        for (auto m = members[c].rbegin(); m != members[c].rend(); ++m) order.ClearOrder.push_back(names[*m]);
    return order;
}

}  // namespace trovix
