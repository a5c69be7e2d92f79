// The whole-volume check on volumes built in code: which files it names as
// sharing clusters, in which order, and the recoverable files it may skip.
#include <d88/fs/volume_check.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using d88::fs::Volume;

// Runs checkVolume on small volumes made from lists of paths and cluster numbers, with no disk
// image involved. The first test compares whole ordered lists of messages, so an extra, missing or
// reordered one fails its case. The second adds a deleted file to see it reported by default and
// left out on request.
struct ListedFile {
    std::string path;
    std::vector<std::int64_t> clusters;
};

Volume volumeOf(const std::vector<ListedFile>& files) {
    Volume volume;
    for (const ListedFile& listed : files) {
        d88::fs::FileEntry file;
        file.path = listed.path;
        file.clusters = listed.clusters;
        volume.files.push_back(file);
    }
    return volume;
}

std::vector<std::string> messagesOf(const std::vector<d88::Finding>& findings) {
    std::vector<std::string> messages;
    for (const d88::Finding& finding : findings) {
        messages.push_back(finding.message);
    }
    return messages;
}

TEST(VolumeCheck, NamesEachPairThatSharesClustersOnceInOrder) {
    struct Case {
        const char* what;
        std::vector<ListedFile> files;
        std::vector<std::string> messages;
    };
    // Each later sharer is paired with the cluster's first owner, so B and C get no message of
    // their own in the three-file case. Repeats inside a file count once: 7, 7, 7 is one cluster,
    // and B listing 4 twice adds nothing to its message with A.
    const std::vector<Case> cases = {
        {"apart", {{"A", {2, 3}}, {"B", {4, 5}}}, {}},
        {"shared clusters in the second file's order",
         {{"A", {2, 3}}, {"B", {3, 2}}},
         {"A and B share 2 clusters: 3, 2"}},
        {"three files on one cluster",
         {{"A", {5}}, {"B", {5}}, {"C", {5}}},
         {"A and B share 1 cluster: 5", "A and C share 1 cluster: 5"}},
        {"one file listing a cluster three times",
         {{"A", {7, 7, 7}}},
         {"A lists 1 cluster more than once: 7"}},
        {"pairs by their first file",
         {{"A", {1}}, {"B", {2}}, {"C", {2, 1}}},
         {"A and C share 1 cluster: 1", "B and C share 1 cluster: 2"}},
        {"a second sharer twice", {{"A", {4}}, {"B", {4, 4}}}, {"A and B share 1 cluster: 4"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.messages, messagesOf(d88::fs::checkVolume(volumeOf(c.files)))) << c.what;
    }
}

TEST(VolumeCheck, NamesRecoverableFilesOnlyWhenAsked) {
    Volume volume = volumeOf({{"A", {2}}});
    d88::fs::DeletedEntry gone;
    gone.path = "?ONE";
    gone.size = 10;
    // Cluster 3 is apart from A's cluster 2, so no sharing message can join the one about this
    // file.
    gone.clusters = {3};
    gone.recoverable = true;
    volume.deleted.push_back(gone);
    const std::vector<std::string> named = messagesOf(d88::fs::checkVolume(volume));
    // ASSERT ends the test here if the list is empty, before named[0] is read.
    ASSERT_EQ(1u, named.size());
    EXPECT_NE(std::string::npos, named[0].find("?ONE"));
    EXPECT_TRUE(d88::fs::checkVolume(volume, false).empty());
}

}  // namespace
