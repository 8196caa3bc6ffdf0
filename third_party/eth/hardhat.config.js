// The local Ethereum node of the eth interop tests: Sepolia's chain id on
// loopback, blocks mined as transactions arrive. The port comes from the
// command line.
module.exports = {
  networks: {
    hardhat: {
      chainId: 11155111,
    },
  },
};
