// Inside the device-tree object: the item roles and the small filler that
// the builders use to make items with their picture, data and index entry.
#pragma once

#include "devices/tree/CDevTree.h"

#include <QTreeWidgetItem>

#include <string>

namespace DevTreeRole {
constexpr int Data = Qt::UserRole; // quintptr: the list element
constexpr int Kind = Qt::UserRole + 1; // CDevTree::ETreeData
constexpr int Image = Qt::UserRole + 2; // index into the image list
} // namespace DevTreeRole

class CTreeFiller {
public:
    // bFresh: a whole tree is being built, so its old index goes.
    CTreeFiller(CDevTree& tree, QTreeWidget* pTree, bool bFresh = true)
        : m_tree(tree), m_pTree(pTree), m_index(tree.Index(pTree))
    {
        if (bFresh)
            m_index.clear();
    }

    QTreeWidgetItem* Add(QTreeWidgetItem* pParent, const std::string& strText, int nImage,
                         CDevTree::ETreeData eKind = CDevTree::TD_NONE, const void* pData = nullptr)
    {
        auto* pItem = new QTreeWidgetItem(QStringList(QString::fromStdString(strText)));
        Prepare(pItem, nImage, eKind, pData);
        if (pParent)
            pParent->addChild(pItem);
        return pItem;
    }

    void Prepare(QTreeWidgetItem* pItem, int nImage, CDevTree::ETreeData eKind, const void* pData)
    {
        m_tree.SetItemImage(pItem, nImage);
        if (eKind != CDevTree::TD_NONE) {
            pItem->setData(0, DevTreeRole::Kind, static_cast<int>(eKind));
            pItem->setData(0, DevTreeRole::Data, QVariant::fromValue(reinterpret_cast<quintptr>(pData)));
            m_index.emplace(pData, pItem);
        }
    }

    CDevTree& m_tree;
    QTreeWidget* m_pTree;
    std::unordered_multimap<const void*, QTreeWidgetItem*>& m_index;
};
