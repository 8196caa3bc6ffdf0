// SPDX-License-Identifier: MIT
// A USDC-like token for the interop tests: OpenZeppelin's ERC-20 with six
// decimals and an open mint, placed at the USDC address by the test.
pragma solidity ^0.8.20;

import "@openzeppelin/contracts/token/ERC20/ERC20.sol";

contract TestUsdc is ERC20 {
    constructor() ERC20("USD Coin", "USDC") {}

    function decimals() public pure override returns (uint8) {
        return 6;
    }

    function mint(address to, uint256 amount) external {
        _mint(to, amount);
    }
}
