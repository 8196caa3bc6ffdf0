// PersistentMap<K, V, Compare>: an ordered map whose copies are O(1) and share
// structure. Chain states are kept per block: a block starts from a copy of its
// parent's state and changes only its own copy, so a state once published to
// other blocks or readers never changes under them.
//
// The map is a weight-balanced binary tree (Adams' tree with the balance
// parameters delta = 3, gamma = 2, which keep every single insertion and
// deletion balanced with one rotation step per level). Nodes carry an atomic
// reference count. An update copies the path from the root to the changed node
// and shares every other node with the copies it was made from; a node that
// only this handle can reach (every node on its path is referenced once) is
// changed in place instead, so a handle that is not shared builds and edits
// without copying.
//
// Costs: copy and size O(1); find, contains, lower_bound, insert_or_assign and
// erase O(log n); a full ordered iteration O(n). The tree height stays below
// 1 + log_{4/3}(n + 1).
//
// Thread-safety: like a value type. Distinct handles may be read and changed
// from different threads at once even when they share nodes (shared nodes are
// never changed; counts are atomic). One handle used from several threads at
// once needs outside locking, as for std::map.
//
// Iterators and pointers returned by find() stay valid until the handle they
// came from is next changed or destroyed; to change a map while walking it,
// walk a copy.
//
// K and V must be copy-constructible (a shared node is copied when a path is
// copied). Compare must be a strict weak order; it is default-constructed.
// If allocating a node or copying an entry throws during an update, the
// handle being updated is left destructible but with unspecified contents;
// its copies are never affected.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <type_traits>
#include <utility>
#include <vector>

namespace solvenby {

template <class K, class V, class Compare = std::less<K>>
class PersistentMap {
 public:
  using key_type = K;
  using mapped_type = V;
  using value_type = std::pair<const K, V>;
  using size_type = std::size_t;
  using key_compare = Compare;

 private:
  struct Node;

  // An owning, intrusively counted pointer to a node.
  class Ref {
   public:
    Ref() = default;
    explicit Ref(Node* n) : n_(n) {}  // adopts a node whose count is already 1
    Ref(const Ref& o) : n_(o.n_) {
      if (n_) n_->rc.fetch_add(1, std::memory_order_relaxed);
    }
    Ref(Ref&& o) noexcept : n_(std::exchange(o.n_, nullptr)) {}
    Ref& operator=(Ref o) noexcept {
      std::swap(n_, o.n_);
      return *this;
    }
    ~Ref() { release(n_); }

    Node* get() const { return n_; }
    Node* operator->() const { return n_; }
    explicit operator bool() const { return n_ != nullptr; }
    // Whether this is the only reference. The acquire pairs with the release
    // of every other holder's drop, so their reads are done before we write.
    bool unique() const { return n_->rc.load(std::memory_order_acquire) == 1; }

   private:
    static void release(Node* n) {
      if (n && n->rc.fetch_sub(1, std::memory_order_acq_rel) == 1) delete n;
    }
    Node* n_ = nullptr;
  };

  struct Node {
    std::atomic<std::size_t> rc{1};
    std::size_t size = 1;  // nodes in this subtree
    Ref left, right;
    value_type kv;

    template <class... A>
    explicit Node(A&&... a) : kv(std::forward<A>(a)...) {}
  };

  static std::size_t size_of(const Ref& t) { return t ? t->size : 0; }
  static std::size_t size_of(const Node* t) { return t ? t->size : 0; }

 public:
  // A forward iterator over the entries in key order.
  class const_iterator {
   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = PersistentMap::value_type;
    using difference_type = std::ptrdiff_t;
    using pointer = const value_type*;
    using reference = const value_type&;

    const_iterator() = default;
    reference operator*() const { return stack_.back()->kv; }
    pointer operator->() const { return &stack_.back()->kv; }
    const_iterator& operator++() {
      const Node* n = stack_.back();
      stack_.pop_back();
      push_left_spine(n->right.get());
      return *this;
    }
    const_iterator operator++(int) {
      const_iterator old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const const_iterator& a, const const_iterator& b) {
      if (a.stack_.empty() || b.stack_.empty()) return a.stack_.empty() == b.stack_.empty();
      return a.stack_.back() == b.stack_.back();
    }

   private:
    friend class PersistentMap;
    // The stack holds the current node on top and below it each ancestor whose
    // entry comes later (those we went left from).
    void push_left_spine(const Node* n) {
      for (; n; n = n->left.get()) stack_.push_back(n);
    }
    std::vector<const Node*> stack_;
  };
  using iterator = const_iterator;

  PersistentMap() = default;
  PersistentMap(std::initializer_list<std::pair<K, V>> init) {
    for (const auto& [k, v] : init) insert_or_assign(k, v);
  }

  size_type size() const { return size_of(root_); }
  bool empty() const { return !root_; }
  void clear() { root_ = Ref(); }

  // The value stored under `k`, or nullptr.
  template <class Q>
  requires std::is_invocable_r_v<bool, const Compare&, const Q&, const K&> &&
      std::is_invocable_r_v<bool, const Compare&, const K&, const Q&>
  const V* find(const Q& k) const {
    const Node* n = root_.get();
    while (n) {
      if (cmp_(k, n->kv.first)) {
        n = n->left.get();
      } else if (cmp_(n->kv.first, k)) {
        n = n->right.get();
      } else {
        return &n->kv.second;
      }
    }
    return nullptr;
  }
  const V* find(const K& k) const { return find<K>(k); }
  bool contains(const K& k) const { return find(k) != nullptr; }

  // Stores `v` under `k`, replacing any value there. Returns true when the key
  // was new. Copies of this map are not affected.
  template <class VV>
  bool insert_or_assign(const K& k, VV&& v) {
    bool added = false;
    insert_into(root_, k, std::forward<VV>(v), added);
    return added;
  }

  // Removes `k`. Returns true when it was there. Copies are not affected; a
  // missing key copies nothing.
  bool erase(const K& k) {
    if (!contains(k)) return false;
    erase_from(root_, k);
    return true;
  }

  const_iterator begin() const {
    const_iterator it;
    it.push_left_spine(root_.get());
    return it;
  }
  const_iterator end() const { return {}; }

  // The first entry whose key is not less than `k`.
  const_iterator lower_bound(const K& k) const {
    return bound(k, [this](const K& key, const K& q) { return !cmp_(key, q); });
  }
  // The first entry whose key is greater than `k`.
  const_iterator upper_bound(const K& k) const {
    return bound(k, [this](const K& key, const K& q) { return cmp_(q, key); });
  }

  // Calls f(key, value) for every entry in key order, without allocating.
  template <class F>
  void for_each(F&& f) const {
    walk(root_.get(), f);
  }

  // Same entries (keys equivalent and values ==) in the same order. Maps that
  // share their root compare equal at once.
  friend bool operator==(const PersistentMap& a, const PersistentMap& b) {
    if (a.root_.get() == b.root_.get()) return true;
    if (a.size() != b.size()) return false;
    auto i = a.begin();
    auto j = b.begin();
    for (; i != a.end(); ++i, ++j) {
      if (a.cmp_(i->first, j->first) || a.cmp_(j->first, i->first)) return false;
      if (!(i->second == j->second)) return false;
    }
    return true;
  }

  // Whether two handles share the same root (an O(1) "certainly equal").
  bool same_root(const PersistentMap& o) const { return root_.get() == o.root_.get(); }

  // Checks the ordering, the stored sizes and the balance of every node; for
  // tests.
  bool check_structure() const {
    std::size_t n = 0;
    return check(root_.get(), nullptr, nullptr, n);
  }

 private:
  static constexpr std::size_t kDelta = 3;
  static constexpr std::size_t kGamma = 2;

  // a may not be heavier than delta times b (weights are sizes plus one).
  static bool balanced(std::size_t a, std::size_t b) { return kDelta * (a + 1) >= b + 1; }
  // Whether a single rotation suffices, given the heavy child's inner and
  // outer subtree sizes.
  static bool single(std::size_t inner, std::size_t outer) {
    return inner + 1 < kGamma * (outer + 1);
  }

  // The children of `t`, moved out when `t` is ours alone, else shared.
  static Ref take_left(Ref& t) { return t.unique() ? std::move(t->left) : t->left; }
  static Ref take_right(Ref& t) { return t.unique() ? std::move(t->right) : t->right; }

  // A node holding t's entry with children l and r: t itself when it is ours
  // alone, else a fresh copy of the entry.
  static Ref make(Ref t, Ref l, Ref r) {
    if (!t.unique()) t = Ref(new Node(t->kv));
    t->size = 1 + size_of(l) + size_of(r);
    t->left = std::move(l);
    t->right = std::move(r);
    return t;
  }

  // t's entry over l and r, where the sizes of l and r were balanced before
  // one insertion into or deletion from either side.
  static Ref balance(Ref t, Ref l, Ref r) {
    const std::size_t ls = size_of(l), rs = size_of(r);
    if (ls + rs <= 1 || (balanced(ls, rs) && balanced(rs, ls))) {
      return make(std::move(t), std::move(l), std::move(r));
    }
    if (rs > ls) {
      Ref rl = take_left(r);
      Ref rr = take_right(r);
      if (single(size_of(rl), size_of(rr))) {
        return make(std::move(r), make(std::move(t), std::move(l), std::move(rl)), std::move(rr));
      }
      Ref rll = take_left(rl);
      Ref rlr = take_right(rl);
      return make(std::move(rl), make(std::move(t), std::move(l), std::move(rll)),
                  make(std::move(r), std::move(rlr), std::move(rr)));
    }
    Ref ll = take_left(l);
    Ref lr = take_right(l);
    if (single(size_of(lr), size_of(ll))) {
      return make(std::move(l), std::move(ll), make(std::move(t), std::move(lr), std::move(r)));
    }
    Ref lrl = take_left(lr);
    Ref lrr = take_right(lr);
    return make(std::move(lr), make(std::move(l), std::move(ll), std::move(lrl)),
                make(std::move(t), std::move(lrr), std::move(r)));
  }

  // Rebalances the node in `slot` (ours alone) after its children changed.
  static void rebalance_in_place(Ref& slot) {
    Node* n = slot.get();
    const std::size_t ls = size_of(n->left), rs = size_of(n->right);
    n->size = 1 + ls + rs;
    if (ls + rs <= 1 || (balanced(ls, rs) && balanced(rs, ls))) return;
    Ref l = std::move(n->left);
    Ref r = std::move(n->right);
    slot = balance(std::move(slot), std::move(l), std::move(r));
  }

  // Insertion along the part of the path that is ours alone changes nodes in
  // place; from the first shared node down it copies the path.
  template <class VV>
  void insert_into(Ref& slot, const K& k, VV&& v, bool& added) {
    if (!slot) {
      added = true;
      slot = Ref(new Node(k, std::forward<VV>(v)));
      return;
    }
    if (!slot.unique()) {
      slot = insert(std::move(slot), k, std::forward<VV>(v), added);
      return;
    }
    Node* n = slot.get();
    if (cmp_(k, n->kv.first)) {
      insert_into(n->left, k, std::forward<VV>(v), added);
    } else if (cmp_(n->kv.first, k)) {
      insert_into(n->right, k, std::forward<VV>(v), added);
    } else {
      n->kv.second = std::forward<VV>(v);
      return;
    }
    if (added) rebalance_in_place(slot);
  }

  // Removes k, which must be present under slot; in place like insert_into.
  void erase_from(Ref& slot, const K& k) {
    if (!slot.unique()) {
      slot = erase_at(std::move(slot), k);
      return;
    }
    Node* n = slot.get();
    if (cmp_(k, n->kv.first)) {
      erase_from(n->left, k);
    } else if (cmp_(n->kv.first, k)) {
      erase_from(n->right, k);
    } else {
      slot = erase_at(std::move(slot), k);
      return;
    }
    rebalance_in_place(slot);
  }

  template <class VV>
  Ref insert(Ref t, const K& k, VV&& v, bool& added) {
    if (!t) {
      added = true;
      return Ref(new Node(k, std::forward<VV>(v)));
    }
    if (cmp_(k, t->kv.first)) {
      Ref l = insert(take_left(t), k, std::forward<VV>(v), added);
      Ref r = take_right(t);
      return balance(std::move(t), std::move(l), std::move(r));
    }
    if (cmp_(t->kv.first, k)) {
      Ref r = insert(take_right(t), k, std::forward<VV>(v), added);
      Ref l = take_left(t);
      return balance(std::move(t), std::move(l), std::move(r));
    }
    if (t.unique()) {
      t->kv.second = std::forward<VV>(v);
      return t;
    }
    Ref n(new Node(t->kv.first, std::forward<VV>(v)));
    n->size = t->size;
    n->left = t->left;
    n->right = t->right;
    return n;
  }

  // Removes the least entry of non-empty t; returns its node and the rest.
  static std::pair<Ref, Ref> remove_min(Ref t) {
    if (!t->left) {
      Ref rest = take_right(t);
      return {std::move(t), std::move(rest)};
    }
    auto [m, l] = remove_min(take_left(t));
    Ref r = take_right(t);
    return {std::move(m), balance(std::move(t), std::move(l), std::move(r))};
  }
  static std::pair<Ref, Ref> remove_max(Ref t) {
    if (!t->right) {
      Ref rest = take_left(t);
      return {std::move(t), std::move(rest)};
    }
    auto [m, r] = remove_max(take_right(t));
    Ref l = take_left(t);
    return {std::move(m), balance(std::move(t), std::move(l), std::move(r))};
  }

  // Removes k, which must be present in t.
  Ref erase_at(Ref t, const K& k) {
    if (cmp_(k, t->kv.first)) {
      Ref l = erase_at(take_left(t), k);
      Ref r = take_right(t);
      return balance(std::move(t), std::move(l), std::move(r));
    }
    if (cmp_(t->kv.first, k)) {
      Ref r = erase_at(take_right(t), k);
      Ref l = take_left(t);
      return balance(std::move(t), std::move(l), std::move(r));
    }
    Ref l = take_left(t);
    Ref r = take_right(t);
    if (!l) return r;
    if (!r) return l;
    // The replacement comes from the heavier side, so the node stays balanced.
    if (l->size > r->size) {
      auto [m, rest] = remove_max(std::move(l));
      return balance(std::move(m), std::move(rest), std::move(r));
    }
    auto [m, rest] = remove_min(std::move(r));
    return balance(std::move(m), std::move(l), std::move(rest));
  }

  template <class Goes>
  const_iterator bound(const K& k, Goes goes_left) const {
    const_iterator it;
    const Node* n = root_.get();
    while (n) {
      if (goes_left(n->kv.first, k)) {
        it.stack_.push_back(n);
        n = n->left.get();
      } else {
        n = n->right.get();
      }
    }
    return it;
  }

  template <class F>
  static void walk(const Node* n, F& f) {
    while (n) {
      walk(n->left.get(), f);
      f(n->kv.first, n->kv.second);
      n = n->right.get();
    }
  }

  bool check(const Node* n, const K* lo, const K* hi, std::size_t& count) const {
    if (!n) {
      count = 0;
      return true;
    }
    if (lo && !cmp_(*lo, n->kv.first)) return false;
    if (hi && !cmp_(n->kv.first, *hi)) return false;
    if (n->rc.load(std::memory_order_relaxed) == 0) return false;
    std::size_t lc = 0, rc = 0;
    if (!check(n->left.get(), lo, &n->kv.first, lc)) return false;
    if (!check(n->right.get(), &n->kv.first, hi, rc)) return false;
    count = 1 + lc + rc;
    if (n->size != count) return false;
    return lc + rc <= 1 || (balanced(lc, rc) && balanced(rc, lc));
  }

  Ref root_;
  [[no_unique_address]] Compare cmp_{};
};

}  // namespace solvenby
