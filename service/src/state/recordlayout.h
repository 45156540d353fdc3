#pragma once
#include "hintent/hintent.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>

// The declared shape of one record class: its class name, its members in
// declaration order with their types and defaults, and whether it is an
// active record. A record class's default constructor is its layout's
// declare(); the layout is also what tells the declaration order, which the
// member table of CHIntent (a hash) does not keep.
//
// Layouts and their member tables are constant-initialised, so a prototype
// built by another unit's static initialiser finds them complete. A default
// that must be worked out when the record is built (a run flag, a path) is a
// function called at construction, never a value taken at start-up.
class CRecordLayout
{
public:
    enum MemberType { TextMember, FlagMember, IntegerMember, TextListMember, NestedMember, RecordListMember };

    struct Member
    {
        const char *name;
        MemberType type;
        // Text: the default; text list: its one item (null: no item).
        const char *text;
        // Integer: the default; flag: 0 false, anything else true.
        qint64 number;
        // Text: when set, called at construction for the default instead of text.
        QString (*computedText)();
        // Nested record: a new default instance of the nested record class.
        CHIntent *(*makeNested)();
    };

    // Table entries, one per member, in declaration order.
    static constexpr Member text(const char *name, const char *value)
    {
        return {name, TextMember, value, 0, nullptr, nullptr};
    }
    static constexpr Member computedText(const char *name, QString (*value)())
    {
        return {name, TextMember, nullptr, 0, value, nullptr};
    }
    static constexpr Member flag(const char *name, bool value)
    {
        return {name, FlagMember, nullptr, value ? 1 : 0, nullptr, nullptr};
    }
    static constexpr Member integer(const char *name, qint64 value)
    {
        return {name, IntegerMember, nullptr, value, nullptr, nullptr};
    }
    static constexpr Member textList(const char *name, const char *onlyItem = nullptr)
    {
        return {name, TextListMember, onlyItem, 0, nullptr, nullptr};
    }
    template <typename Nested>
    static constexpr Member nested(const char *name)
    {
        return {name, NestedMember, nullptr, 0, nullptr, &makeDefault<Nested>};
    }
    // Declared with no items: the member exists and reads as an empty list.
    static constexpr Member recordList(const char *name)
    {
        return {name, RecordListMember, nullptr, 0, nullptr, nullptr};
    }

    enum Identity { PlainRecord, ActiveRecord };

    template <std::size_t N>
    constexpr CRecordLayout(const char *className, const Member (&members)[N], Identity identity)
        : m_className(className)
        , m_members(members)
        , m_count(N)
        , m_activeRecord(identity == ActiveRecord)
    {
    }

    // The table of record classes that begin with the same members: first's
    // members, then second's.
    template <std::size_t N, std::size_t M>
    static constexpr std::array<Member, N + M> joined(const Member (&first)[N], const Member (&second)[M])
    {
        std::array<Member, N + M> members{};
        for (std::size_t i = 0; i < N; ++i)
            members[i] = first[i];
        for (std::size_t i = 0; i < M; ++i)
            members[N + i] = second[i];
        return members;
    }
    template <std::size_t N>
    constexpr CRecordLayout(const char *className, const std::array<Member, N> &members, Identity identity)
        : m_className(className)
        , m_members(members.data())
        , m_count(N)
        , m_activeRecord(identity == ActiveRecord)
    {
    }

    QString className() const;
    bool isActiveRecord() const { return m_activeRecord; }
    // Member names in declaration order.
    QStringList memberNames() const;

    // Builds the default record in place: class name, each member through
    // its typed setter in table order, nested records stored as parented
    // clones with fresh standard members, and last, for an active record,
    // the standard members and the active-record flag.
    void declare(CHIntent &record) const;

private:
    template <typename Nested>
    static CHIntent *makeDefault()
    {
        return new Nested();
    }

    const char *m_className;
    const Member *m_members;
    std::size_t m_count;
    bool m_activeRecord;
};
